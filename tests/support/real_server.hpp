// The real llama-server and the tiny models that scripts/real-server.sh prepares, for the
// tests of the real-server tier (tests/real/) and for any end-to-end path that needs them.
// Their paths come from QUOREL_TEST_LLAMA_SERVER, QUOREL_TEST_CHAT_MODEL, QUOREL_TEST_EMBED_MODEL,
// QUOREL_TEST_GEMMA4_MODEL and QUOREL_TEST_QWEN35_MODEL, which scripts/test.sh exports.
#pragma once
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace quorel::realtest {

struct RealServerFiles {
  std::filesystem::path server;       // the llama-server program
  std::filesystem::path chat_model;   // tiny-chat.gguf
  std::filesystem::path embed_model;  // tiny-embed.gguf (pooling "mean")
  // Chat models with the Gemma 4 and Qwen3.5 templates, which think unless a request turns it off.
  std::filesystem::path gemma4_model;  // tiny-gemma4.gguf
  std::filesystem::path qwen35_model;  // tiny-qwen35.gguf
};

// One of the tier's chat models, for the tests run on each of them.
struct RealChatModel {
  const char* name;
  std::filesystem::path RealServerFiles::*model;
  const char* thought_end;  // the mark that ends a thought, a control token of the model; null: it never thinks
};
inline constexpr RealChatModel chatml{"chatml", &RealServerFiles::chat_model, nullptr};
inline constexpr RealChatModel gemma4{"gemma4", &RealServerFiles::gemma4_model, "<channel|>"};
inline constexpr RealChatModel qwen35{"qwen35", &RealServerFiles::qwen35_model, "</think>"};
// Test names and failures show the model by its name.
inline void PrintTo(const RealChatModel& model, std::ostream* out) { *out << model.name; }

// The prepared files, or why they are missing (a variable unset, or a file not there).
std::optional<RealServerFiles> real_server_files(std::string* why = nullptr);

// For the scope, a `llama-server` first on PATH (where the runtime finds it) that records
// each command line in `dir`, then becomes the real server (exec: same process, same name).
class RealServerOnPath {
 public:
  RealServerOnPath(const RealServerFiles& files, const std::filesystem::path& dir);
  // The argument lists of every start so far, oldest first (program name excluded).
  std::vector<std::vector<std::string>> starts() const;

 private:
  std::filesystem::path record_;
  quorel::testing::ScopedEnv path_;
};

// Whether a process named llama-server (/proc/<pid>/comm) runs in `working_dir`, the binaries
// folder of a test's own data folder: servers of other runs on the machine are not counted.
bool llama_server_running_in(const std::filesystem::path& working_dir);

}  // namespace quorel::realtest

// In a test body or SetUp: skips when the files were not prepared (ctest run by hand without
// scripts/real-server.sh), fails when the variables are set but name missing files.
#define QUOREL_REAL_SERVER_OR_SKIP(files)                                                         \
  do {                                                                                            \
    std::string why_;                                                                             \
    auto found_ = ::quorel::realtest::real_server_files(&why_);                                   \
    if (!found_) {                                                                                \
      if (std::getenv("QUOREL_TEST_LLAMA_SERVER")) FAIL() << why_;                                \
      GTEST_SKIP() << why_;                                                                       \
    }                                                                                             \
    files = *found_;                                                                              \
  } while (0)
