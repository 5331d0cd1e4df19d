#include <cstdlib>

#include "platform/platform.hpp"
#include "util/process.hpp"

namespace quorel::platform {

Result<std::filesystem::path> user_data_dir() {
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') return fail("impossible de trouver le dossier data");
  return std::filesystem::path(home) / "Library" / "Application Support";
}

Status open_with_system(const std::string& target) { return spawn_detached({"open", target}); }

std::optional<std::string> installed_memory_text() {
  std::string output;
  auto status = run_and_wait({"sysctl", "-n", "hw.memsize"}, &output);
  if (!status || *status != 0) return std::nullopt;
  return output;
}

}  // namespace quorel::platform
