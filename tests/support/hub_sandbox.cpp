/*
 * Points two environment variables at a new temporary folder and a test hub, and puts them back at
 * the end. The environment belongs to the whole process, so sandboxes must not overlap except when
 * strictly nested.
 */
#include "support/hub_sandbox.hpp"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>

namespace quorel::test {
namespace {

// Keeps unset apart from empty, so restore() can unset what was not there before.
std::optional<std::string> get(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}
void restore(const char* name, const std::optional<std::string>& value) {
  if (value)
    ::setenv(name, value->c_str(), 1);
  else
    ::unsetenv(name);
}

}  // namespace

HubSandbox::HubSandbox(const std::string& hub_base_url)
    : old_xdg_(get("XDG_DATA_HOME")), old_hub_(get("QUOREL_MODEL_HUB_URL")) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "quorel-hub-XXXXXX").string();
  // mkdtemp fills in the X's in place. A failure throws before either variable has changed.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  root_ = tmpl;
  ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
  ::setenv("QUOREL_MODEL_HUB_URL", hub_base_url.c_str(), 1);
}

HubSandbox::~HubSandbox() {
  restore("XDG_DATA_HOME", old_xdg_);
  restore("QUOREL_MODEL_HUB_URL", old_hub_);
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

void write_file(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

}  // namespace quorel::test
