/*
 * Answers the platform calls on macOS from the environment, the dynamic loader and the `open` and
 * `sysctl` tools.
 */
#include <mach-o/dyld.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.hpp"
#include "util/process.hpp"

namespace quorel::platform {

Result<std::filesystem::path> user_data_dir() {
  const char* home = std::getenv("HOME");
  // A relative HOME counts as none, since the result would depend on the current folder.
  if (!home || home[0] != '/') return fail("impossible de trouver le dossier data");
  return std::filesystem::path(home) / "Library" / "Application Support";
}

Status open_with_system(const std::string& target) { return spawn_detached({"open", target}); }

bool in_kernel_file_system(const std::filesystem::path&) { return false; }

std::filesystem::path running_program() {
  std::uint32_t size = 0;
  // With no room given, this call only stores the needed size, terminator included.
  _NSGetExecutablePath(nullptr, &size);
  std::string path(size, '\0');
  if (_NSGetExecutablePath(path.data(), &size) != 0) return {};
  // Cuts the string at its terminator, which would otherwise stay inside the path.
  path.resize(std::strlen(path.c_str()));
  return path;
}

std::optional<std::string> installed_memory_text() {
  std::string output;
  auto status = run_and_wait({"sysctl", "-n", "hw.memsize"}, &output);
  if (!status || *status != 0) return std::nullopt;
  return output;
}

// The system allocator returns large freed blocks itself.
void return_freed_memory() {}

}  // namespace quorel::platform
