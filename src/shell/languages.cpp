// The web view's preferred languages follow the system's, as the environment names them
// (LANGUAGE, LC_ALL, LC_MESSAGES, LANG): WebKit on its own derives them from the character-type
// locale only, which is "C" where the user's locale is not compiled, so a French system would get
// an English interface.
#include <webkit2/webkit2.h>

#include <vector>

#include "platform/system_languages.hpp"
#include "shell/gtk_shell.hpp"

namespace quorel::shell {

void follow_system_languages(WebKitWebContext* context) {
  std::vector<std::string> tags = platform::preferred_languages();
  if (tags.empty()) return;  // WebKit's own default stands
  std::vector<const char*> list;
  for (const auto& tag : tags) list.push_back(tag.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_preferred_languages(context, list.data());
}

}  // namespace quorel::shell
