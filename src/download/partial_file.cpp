/*
 * Owns one write-only descriptor per object and turns a failed open, resize, write or explicit
 * close into an Error carrying the system's text. Sequential and positional writes share one loop,
 * so both either store every byte or return the first failure. Creating empties the file while
 * opening an existing one keeps its contents, so the file must exist before further descriptors
 * can write into it at offsets.
 */
#include "download/partial_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "util/system_error.hpp"

namespace quorel::download {
namespace {

// The system's text for `err`; a full disk says so in its kind.
std::unexpected<Error> file_failure(int err) {
  return fail_as(err == ENOSPC ? ErrorKind::disk_full : ErrorKind::failed, os_error_text(err));
}

// Every byte, at `offset` or at the file position, resuming after partial writes.
Outcome<void> write_every_byte(int fd, std::string_view data, std::optional<std::uint64_t> offset) {
  while (!data.empty()) {
    const ssize_t n = offset ? ::pwrite(fd, data.data(), data.size(), static_cast<off_t>(*offset))
                             : ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return file_failure(errno);
    }
    // The view and the offset advance together: if 10 bytes are due at offset 100 and 4 are
    // stored, the next pass writes 6 at 104. Without an offset the descriptor's own position moves
    // instead.
    data.remove_prefix(static_cast<std::size_t>(n));
    if (offset) *offset += static_cast<std::uint64_t>(n);
  }
  return {};
}

}  // namespace

PartialFile::~PartialFile() {
  if (fd_ >= 0) ::close(fd_);
}

PartialFile& PartialFile::operator=(PartialFile&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far would leak if it were merely overwritten.
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

Outcome<PartialFile> PartialFile::create(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return file_failure(errno);
  return PartialFile(fd);
}

Outcome<PartialFile> PartialFile::open_existing(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return file_failure(errno);
  return PartialFile(fd);
}

Outcome<void> PartialFile::set_length(std::uint64_t length) {
  if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) return file_failure(errno);
  return {};
}

Outcome<void> PartialFile::append(std::string_view data) { return write_every_byte(fd_, data, std::nullopt); }

Outcome<void> PartialFile::write_at(std::uint64_t offset, std::string_view data) {
  return write_every_byte(fd_, data, offset);
}

Outcome<void> PartialFile::close() {
  if (fd_ < 0) return {};
  int rc = ::close(fd_);
  // Cleared even when closing failed, so that the destructor cannot close the same number again
  // after another open has reused it.
  fd_ = -1;
  if (rc != 0) return file_failure(errno);
  return {};
}

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

}  // namespace quorel::download
