// Reading a file the user or the folder scan named, from one descriptor: opened without
// following a final link and without blocking (a FIFO swapped in cannot hang the caller),
// checked to be a regular file, its size checked, then at most cap + 1 bytes read, so a
// file that grows after the check is still refused. Safe from any thread.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace quorel::attachments {

struct ReadLimit {
  std::uint64_t max_bytes;      // a file of exactly this size is read
  std::string_view too_large;   // the error text of a larger file
  std::string_view not_a_file;  // the error text when the descriptor is not a regular file
};

// The file's bytes. Errors: the system's description of an open, size or read failure, or
// the texts of `limit`.
Result<std::string> read_regular_file(const std::filesystem::path& path, const ReadLimit& limit);

}  // namespace quorel::attachments
