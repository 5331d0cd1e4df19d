/*
 * Wraps write, read and pread in loops that retry on EINTR and turn other failures into text.
 * write_all and read_at go on until the whole count is done, while read_some returns after its
 * first successful call.
 */
#include "util/fd.hpp"

#include <unistd.h>

#include <cerrno>

#include "util/system_error.hpp"

namespace quorel {

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // Bytes written before the failure stay written, and the caller is not told how many.
      return fail(os_error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<std::size_t> read_some(int fd, char* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return fail(os_error_text(errno));
  }
}

Result<std::size_t> read_at(int fd, char* buffer, std::size_t size, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < size) {
    // Buffer and offset advance together: after 100 bytes from offset 1000, the next call reads
    // from 1100.
    ssize_t n = ::pread(fd, buffer + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error_text(errno));
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

}  // namespace quorel
