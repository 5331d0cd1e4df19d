// The ".partial" file of a download, written through a plain descriptor (no user-space copy
// of the body is kept). Errors are the system's own text.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "util/result.hpp"

namespace quorel::download {

class PartialFile {
 public:
  PartialFile() = default;
  PartialFile(PartialFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  PartialFile& operator=(PartialFile&& other) noexcept;
  ~PartialFile();

  // Created or truncated, for the single stream and the parallel parent.
  static Result<PartialFile> create(const std::filesystem::path& path);
  // An existing file opened for writing only, neither created nor truncated (a part).
  static Result<PartialFile> open_existing(const std::filesystem::path& path);

  Status set_length(std::uint64_t length);
  Status append(std::string_view data);
  Status write_at(std::uint64_t offset, std::string_view data);
  Status close();
  bool is_open() const { return fd_ >= 0; }

 private:
  explicit PartialFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Deletes a leftover partial file; a failure is of no consequence.
void remove_quietly(const std::filesystem::path& path);

}  // namespace quorel::download
