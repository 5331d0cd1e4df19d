// What every llama-server child gets, the chat and the embedding server alike: a fresh
// random key per spawn, passed in LLAMA_API_KEY (out of the process list, never logged), the
// mark by which a later sweep finds this app's servers again, and on Linux the bin folder on LD_LIBRARY_PATH for the archive's shared libraries.
#pragma once
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "util/result.hpp"

namespace quorel::runtime {

// 32 random bytes as 64 lowercase hexadecimal digits.
Result<std::string> new_api_key();

// The variables added to the inherited environment of a server child.
std::vector<std::pair<std::string, std::string>> server_environment(const std::filesystem::path& bin,
                                                                    const std::string& key);

}  // namespace quorel::runtime
