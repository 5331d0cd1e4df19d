#include "support/runtime_fixture.hpp"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace quorel::rttest {





// home_ is declared before xdg_, so the folder exists when its path is read, and the variable is
// restored before the folder is deleted.
RuntimeSandbox::RuntimeSandbox() : xdg_("XDG_DATA_HOME", home_.path().string()) {}

std::filesystem::path RuntimeSandbox::make_model(const std::string& name, std::size_t bytes,
                                                 std::optional<std::filesystem::path> dir) const {
  auto folder = dir.value_or(data_dir() / "models");
  std::filesystem::create_directories(folder);
  auto path = folder / name;
  // The content is only the letter g repeated: the file has the right name and size but is not a
  // loadable model.
  write_file(path, std::string(bytes, 'g'));
  return path;
}

std::filesystem::path fake_llama_server() { return std::filesystem::path(QUOREL_FAKES_DIR) / "llama-server"; }

// Members initialize in declaration order, so record_ is ready when record_env_ copies its path.
// The fakes folder goes in front of the old PATH, so its llama-server wins over an installed one
// while other programs are still found.
DoubleOnPath::DoubleOnPath(const std::filesystem::path& record_dir)
    : record_(record_dir / "llama-record.jsonl"),
      path_("PATH", std::string(QUOREL_FAKES_DIR) + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")),
      record_env_("LLAMA_FAKE_RECORD", record_.string()) {}

// Newest first, so a variable set twice gets back the value it had before the first set.
DoubleOnPath::~DoubleOnPath() {
  while (!extra_.empty()) extra_.pop_back();
}

void DoubleOnPath::set(const std::string& name, const std::string& value) {
  // ScopedEnv can be neither copied nor moved, so each is held by pointer to let the vector grow.
  extra_.push_back(std::make_unique<ScopedEnv>(name, value));
}

std::vector<Json> DoubleOnPath::records(const std::string& event) const {
  std::vector<Json> out;
  std::ifstream in(record_);
  std::string line;
  while (std::getline(in, line)) {
    // With exceptions off, a line that is not valid JSON is skipped, such as one still being
    // written. A record file that does not exist yet gives an empty list.
    Json j = Json::parse(line, nullptr, false);
    if (!j.is_discarded() && j.value("event", "") == event) out.push_back(std::move(j));
  }
  return out;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace quorel::rttest
