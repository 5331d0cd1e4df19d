// What the chat and the embedding server need before their llama-server child is spawned:
// the executable, a free loopback port, an emptied log in the bin folder, a fresh API key and
// the child's options (working folder, environment, output). The caller appends its arguments.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/process.hpp"
#include "util/result.hpp"

namespace quorel::runtime {

struct PreparedSpawn {
  SpawnOptions options;  // argv holds the executable only
  std::uint16_t port = 0;
  std::string api_key;
  std::filesystem::path log_path;
};

// `log_name` is the log's file name in the bin folder; an unwritable log fails with
// "{log_error}: {system text}". Errors of the other steps are their own texts.
Result<PreparedSpawn> prepare_spawn(std::string_view log_name, std::string_view log_error);

}  // namespace quorel::runtime
