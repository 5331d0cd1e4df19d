// A small file system of the test's own: a tmpfs of `bytes` mounted on a temporary folder in a
// mount namespace of the calling thread (threads it starts afterwards see it too; the rest of
// the machine never does). Needs the right to mount (root, as in CI); without it, reason()
// says why and the test skips. Create it before the threads that must write into it.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

namespace quorel::test {

class SmallDisk {
 public:
  explicit SmallDisk(std::uint64_t bytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& reason() const { return reason_; }  // why it could not be mounted
  const std::filesystem::path& path() const { return path_; }

  // Bytes this user may still write there.
  std::uint64_t available() const;
  // Writes a file that leaves only `keep` bytes available.
  void fill_leaving(std::uint64_t keep) const;

 private:
  std::filesystem::path path_;
  bool mounted_ = false;
  std::string reason_;
};

}  // namespace quorel::test
