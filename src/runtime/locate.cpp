#include "runtime/locate.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "paths/paths.hpp"

namespace quorel::runtime {
namespace {

// The PATH walk of `which`, done in-process: the status read must stay cheap while a model
// loads, and spawning a shell script for it costs milliseconds.
std::optional<std::filesystem::path> search_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string_view rest(path);
  while (true) {
    auto colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    if (!dir.empty()) {
      std::filesystem::path candidate = std::filesystem::path(dir) / name;
      struct stat st{};
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace

Result<std::filesystem::path> find_llama_server() {
  auto bin = paths::bin_dir();
  if (!bin) return fail(bin.error());
  auto local = *bin / server_program_name;
  struct stat st{};
  if (::stat(local.c_str(), &st) == 0) return local;  // a link to nothing is no server
  if (auto found = search_path(server_program_name)) return *found;
  return fail(server_not_found_text);
}

}  // namespace quorel::runtime
