// The ".partial" file of a download, written through a plain descriptor (no user-space copy
// of the body is kept). Errors are the system's own text; a full disk ("No space left on
// device") is of kind disk_full, since no retry can cure it.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "util/error.hpp"

namespace quorel::download {

class PartialFile {
 public:
  PartialFile() = default;
  PartialFile(PartialFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  PartialFile& operator=(PartialFile&& other) noexcept;
  ~PartialFile();

  // Created or truncated, for the single stream and the parallel parent.
  static Outcome<PartialFile> create(const std::filesystem::path& path);
  // An existing file opened for writing only, neither created nor truncated (a part).
  static Outcome<PartialFile> open_existing(const std::filesystem::path& path);

  Outcome<void> set_length(std::uint64_t length);
  Outcome<void> append(std::string_view data);
  Outcome<void> write_at(std::uint64_t offset, std::string_view data);
  Outcome<void> close();
  bool is_open() const { return fd_ >= 0; }

 private:
  explicit PartialFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Deletes a leftover partial file; a failure is of no consequence.
void remove_quietly(const std::filesystem::path& path);

}  // namespace quorel::download
