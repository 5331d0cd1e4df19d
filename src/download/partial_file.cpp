#include "download/partial_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "util/fd.hpp"
#include "util/system_error.hpp"

namespace quorel::download {
namespace {


}  // namespace

PartialFile::~PartialFile() {
  if (fd_ >= 0) ::close(fd_);
}

PartialFile& PartialFile::operator=(PartialFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

Result<PartialFile> PartialFile::create(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(os_error_text(errno));
  return PartialFile(fd);
}

Result<PartialFile> PartialFile::open_existing(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  return PartialFile(fd);
}

Status PartialFile::set_length(std::uint64_t length) {
  if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) return fail(os_error_text(errno));
  return {};
}

Status PartialFile::append(std::string_view data) { return write_all(fd_, data); }

Status PartialFile::write_at(std::uint64_t offset, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::pwrite(fd_, data.data(), data.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return {};
}

Status PartialFile::close() {
  if (fd_ < 0) return {};
  int rc = ::close(fd_);
  fd_ = -1;
  if (rc != 0) return fail(os_error_text(errno));
  return {};
}

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

}  // namespace quorel::download
