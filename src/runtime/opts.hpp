// Start options of the chat server and the status record the page reads. Plain values, no
// locks; the settings read lives in opts_from_db.cpp.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.hpp"
#include "util/result.hpp"

namespace quorel {

enum class AccelMode { Auto, Gpu, Cpu };

struct RuntimeOpts {
  std::uint32_t context_size = 32768;
  std::uint8_t parallel = 1;
  AccelMode accel = AccelMode::Auto;
  bool operator==(const RuntimeOpts&) const = default;
};

struct RuntimeStatus {
  bool running = false;
  bool ready = false;
  std::optional<std::uint16_t> port;
  std::optional<std::string> model_path;
  std::optional<std::string> binary_path;
};

// Every key is written; absent values as null.
Json to_json(const RuntimeStatus& status);

namespace runtime {

// "gpu" and "cpu" exactly (case-sensitive, untrimmed); anything else is Auto.
AccelMode accel_from_setting(std::string_view gpu_mode);

// Two slots for small contexts, one above 16384. `context_size` is already validated.
RuntimeOpts make_opts(std::uint32_t context_size, std::string_view gpu_mode);

}  // namespace runtime
}  // namespace quorel

namespace quorel {

class Db;

// The start options from the stored settings (context_size, gpu_mode); the settings' error
// text when they cannot be read.
Result<RuntimeOpts> runtime_opts_from_db(Db& db);

}  // namespace quorel
