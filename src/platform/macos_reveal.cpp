#include "platform/reveal.hpp"
#include "util/process.hpp"

namespace quorel::platform {

// `open -R` selects the item in a Finder window, a folder included; a bare `open` of a folder
// would launch it when it is an application or another package.
Status reveal_in_file_manager(const std::filesystem::path& path, bool /*is_folder*/) {
  return spawn_detached({"open", "-R", path.string()});
}

}  // namespace quorel::platform
