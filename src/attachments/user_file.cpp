/*
 * Reads one file whole into memory under a size cap. The checks and the reads use the same open
 * descriptor, so a path replaced midway cannot change which file is judged. The Descriptor closes
 * it on every return.
 */
#include "attachments/user_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/system_error.hpp"

namespace quorel::attachments {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// errno is read while the return value is built, before the Descriptor's destructor calls close,
// which could overwrite it.
std::unexpected<std::string> os_failure() { return fail(os_error_text(errno)); }

}  // namespace

Result<std::string> read_regular_file(const std::filesystem::path& path, const ReadLimit& limit) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return os_failure();
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return os_failure();
  if (!S_ISREG(st.st_mode)) return fail(std::string(limit.not_a_file));
  if (static_cast<std::uint64_t>(st.st_size) > limit.max_bytes) return fail(std::string(limit.too_large));

  std::string bytes;
  // The spare byte lets an unchanged file end without growing the buffer: for 10 bytes, a first
  // read can take 10 of 11 and the next returns 0.
  bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t have = 0;
  // One byte past the cap tells a file that grew since the size check.
  const std::size_t want = static_cast<std::size_t>(limit.max_bytes) + 1;
  for (;;) {
    if (have == bytes.size()) {
      if (bytes.size() >= want) break;
      bytes.resize(std::min<std::size_t>(want, bytes.size() * 2 + 4096));
    }
    ssize_t n = ::read(fd.get(), bytes.data() + have, bytes.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_failure();
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  if (have > limit.max_bytes) return fail(std::string(limit.too_large));
  bytes.resize(have);
  return bytes;
}

}  // namespace quorel::attachments
