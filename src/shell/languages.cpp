// The web view's preferred languages follow the system's, as GLib reads them from the process
// environment (LANGUAGE, LC_ALL, LC_MESSAGES, LANG): WebKit on its own derives them from the
// character-type locale only, which is "C" where the user's locale is not compiled, so a French
// system would get an English interface.
#include "shell/gtk_shell.hpp"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quorel::shell {
namespace {

// "fr_FR.UTF-8@euro" -> "fr-FR"; empty for the untranslated "C" and "POSIX".
std::string language_tag(std::string name) {
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return {};
  std::replace(name.begin(), name.end(), '_', '-');
  return name;
}

}  // namespace

std::vector<std::string> system_language_tags() {
  std::vector<std::string> tags;
  for (const char* const* name = g_get_language_names(); *name; ++name) {
    std::string tag = language_tag(*name);
    if (!tag.empty() && std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(std::move(tag));
  }
  return tags;
}

void follow_system_languages(WebKitWebContext* context) {
  const std::vector<std::string> tags = system_language_tags();
  if (tags.empty()) return;  // WebKit's own default stands
  std::vector<const char*> list;
  for (const auto& tag : tags) list.push_back(tag.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_preferred_languages(context, list.data());
}

}  // namespace quorel::shell
