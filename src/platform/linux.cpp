#include <cstdlib>

#include "platform/platform.hpp"
#include "util/process.hpp"

namespace quorel::platform {

Result<std::filesystem::path> user_data_dir() {
  // XDG: a relative XDG_DATA_HOME is invalid and ignored.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') return std::filesystem::path(xdg);
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') return fail("impossible de trouver le dossier data");
  return std::filesystem::path(home) / ".local" / "share";
}

Status open_with_system(const std::string& target) { return spawn_detached({"xdg-open", target}); }

}  // namespace quorel::platform
