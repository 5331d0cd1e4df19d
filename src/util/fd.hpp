// Writing to an open file descriptor.
#pragma once
#include <string_view>

#include "util/result.hpp"

namespace quorel {

// Writes every byte, resuming after partial writes and interruptions; the system's error text
// (taken before anything else can change errno) on failure.
Status write_all(int fd, std::string_view bytes);

}  // namespace quorel
