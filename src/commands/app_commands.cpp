/*
 * Registers the data folder commands on the main thread: one answers the folder's path, the other
 * opens it.
 */
#include "commands/commands.hpp"
#include "paths/paths.hpp"
#include "util/text.hpp"

namespace quorel::commands {

void register_app_commands(CommandTable& t) {
  t.main("get_app_data_dir", [](Call&) -> Result<Json> {
    auto dir = paths::app_data_dir();
    if (!dir) return fail(dir.error());
    // The native path need not be valid UTF-8, which JSON text has to be.
    return Json(text::utf8_lossy(dir->native()));
  });
  t.main("open_app_data_dir", [](Call&) { return answer(paths::open_app_data_dir()); });
}

}  // namespace quorel::commands
