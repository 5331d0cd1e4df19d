// Reading from and writing to an open file descriptor.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "util/result.hpp"

namespace quorel {

// Writes every byte, resuming after partial writes and interruptions; the system's error text
// (taken before anything else can change errno) on failure.
Status write_all(int fd, std::string_view bytes);

// Reads once into `buffer`, resuming after interruptions: the number of bytes read (0 at the
// end of the file), or the system's error text.
Result<std::size_t> read_some(int fd, char* buffer, std::size_t size);

// Reads `size` bytes at `offset` without moving the file position, resuming after partial reads
// and interruptions: the number read (short only at the end of the file), or the system's text.
Result<std::size_t> read_at(int fd, char* buffer, std::size_t size, std::uint64_t offset);

}  // namespace quorel
