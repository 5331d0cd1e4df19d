/*
 * Mounts a size-limited tmpfs that only the creating thread and its later children see, and can
 * fill it to a chosen level. The constructor works in stages and stops at the first failure,
 * leaving the cause in reason_; mounted_ turns true only after the last stage. Callers check
 * mounted() before relying on the limit.
 */
#include "support/small_disk.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace quorel::test {

SmallDisk::SmallDisk(std::uint64_t bytes) {
  // Process and thread ids keep apart the folders of tests running at the same time.
  path_ = std::filesystem::temp_directory_path() / ("quorel-small-disk-" + std::to_string(::getpid()) + "-" +
                                                    std::to_string(::gettid()));
  std::filesystem::create_directories(path_);
  // A namespace of this thread, private all the way down, so the mount stays in it.
  if (::unshare(CLONE_NEWNS) != 0) {
    reason_ = std::string("unshare: ") + std::strerror(errno);
    return;
  }
  // A new namespace inherits how its mounts propagate, so under a shared root the tmpfs would also
  // appear outside; MS_REC covers the mounts below the root too.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    reason_ = std::string("mount --make-rprivate: ") + std::strerror(errno);
    return;
  }
  const std::string options = "size=" + std::to_string(bytes);
  if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    reason_ = std::string("mount tmpfs: ") + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

SmallDisk::~SmallDisk() {
  // MNT_DETACH unmounts even while a file there is still open. The folder left underneath is then
  // removed, with errors ignored since a destructor must not throw.
  if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

// Counts free blocks for unprivileged users, in fragment units: 256 blocks of 4096 bytes give
// 1,048,576. A failed call reads as 0, which makes fill_leaving do nothing.
std::uint64_t SmallDisk::available() const {
  struct statvfs st{};
  if (::statvfs(path_.c_str(), &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

void SmallDisk::fill_leaving(std::uint64_t keep) const {
  const std::uint64_t free_now = available();
  if (free_now <= keep) return;
  std::uint64_t left = free_now - keep;
  // Appending without truncation lets a later call with a smaller `keep` extend the same file.
  const int fd = ::open((path_ / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string block(64 * 1024, 'x');
  // With 1,048,576 bytes free and keep = 81,920, left starts at 966,656: fourteen blocks of
  // 65,536, then one of 49,152. Writes may be short, so only the bytes really written are
  // subtracted, and an error or full disk ends the loop.
  while (left > 0) {
    const std::size_t n = left < block.size() ? static_cast<std::size_t>(left) : block.size();
    const ssize_t w = ::write(fd, block.data(), n);
    if (w <= 0) break;
    left -= static_cast<std::uint64_t>(w);
  }
  ::close(fd);
}

}  // namespace quorel::test
