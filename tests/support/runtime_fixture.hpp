// Fixtures for the runtime tests: a private data folder, environment overrides restored at
// the end, the llama-server double on PATH, and the double's record file.
#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.hpp"
#include "util/json.hpp"

namespace quorel::rttest {

using quorel::testing::ScopedEnv;
using quorel::testing::TempDir;

// XDG_DATA_HOME in a temporary folder, so the data folder is "<tmp>/Quorel".
class RuntimeSandbox {
 public:
  RuntimeSandbox();
  std::filesystem::path data_dir() const { return home_.path() / "Quorel"; }
  std::filesystem::path bin_dir() const { return data_dir() / "bin"; }
  const std::filesystem::path& tmp() const { return home_.path(); }
  // A model file of `bytes` bytes in the models folder (or in `dir` when given).
  std::filesystem::path make_model(const std::string& name, std::size_t bytes = 16,
                                   std::optional<std::filesystem::path> dir = std::nullopt) const;

 private:
  TempDir home_;
  ScopedEnv xdg_;
};

// The double's folder prepended to PATH; a record file; LLAMA_FAKE_* variables on demand.
class DoubleOnPath {
 public:
  explicit DoubleOnPath(const std::filesystem::path& record_dir);
  ~DoubleOnPath();
  void set(const std::string& name, const std::string& value);
  // Every recorded line of one event kind ("start", "request"), in the order written.
  std::vector<Json> records(const std::string& event) const;
  const std::filesystem::path& record_file() const { return record_; }

 private:
  std::filesystem::path record_;
  ScopedEnv path_;
  ScopedEnv record_env_;
  std::vector<std::unique_ptr<ScopedEnv>> extra_;
};

std::filesystem::path fake_llama_server();
std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& bytes);

}  // namespace quorel::rttest
