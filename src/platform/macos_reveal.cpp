#include "platform/reveal.hpp"
#include "util/process.hpp"

namespace quorel::platform {

Status reveal_in_file_manager(const std::filesystem::path& path, bool is_folder) {
  if (is_folder) return spawn_detached({"open", path.string()});
  return spawn_detached({"open", "-R", path.string()});
}

}  // namespace quorel::platform
