#include "platform/reveal.hpp"
#include "util/process.hpp"

namespace quorel::platform {

Status reveal_in_file_manager(const std::filesystem::path& path, bool is_folder) {
  if (is_folder) return spawn_detached({"xdg-open", path.string()});
  // The URI is percent-encoded, so it holds no comma to split dbus-send's array.
  auto shown = run_and_wait({"dbus-send", "--session", "--print-reply", "--reply-timeout=3000",
                             "--dest=org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                             "org.freedesktop.FileManager1.ShowItems", "array:string:" + file_uri(path), "string:"});
  if (shown && *shown == 0) return {};
  return spawn_detached({"xdg-open", path.parent_path().string()});
}

}  // namespace quorel::platform
