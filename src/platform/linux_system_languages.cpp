/*
 * Turns the locale variables of the environment into language tags. The first non-empty variable
 * supplies a colon-separated list, whose names are trimmed to tags and kept in order.
 */
#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "platform/system_languages.hpp"

namespace quorel::platform {
namespace {

// "fr_FR.UTF-8@euro" -> "fr-FR"; empty for the untranslated "C" and "POSIX".
std::string language_tag(std::string_view name) {
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return {};
  std::string tag(name);
  std::replace(tag.begin(), tag.end(), '_', '-');
  return tag;
}

}  // namespace

std::vector<std::string> preferred_languages_from(const char* language, const char* lc_all, const char* lc_messages,
                                                  const char* lang) {
  std::string_view names;
  // The first non-empty value settles the choice: a LANGUAGE of "C" gives an empty list, and LANG
  // is not consulted after it.
  for (const char* value : {language, lc_all, lc_messages, lang})
    if (value && *value) {
      names = value;
      break;
    }
  std::vector<std::string> tags;
  while (!names.empty()) {
    // The last name has no ':' after it, so npos is brought down to the size: "fr_FR:en" gives end
    // 5, then 2.
    auto end = std::min(names.find(':'), names.size());
    std::string tag = language_tag(names.substr(0, end));
    if (!tag.empty() && std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(std::move(tag));
    // Steps over the ':' too; the clamp keeps the last step from passing the end.
    names.remove_prefix(std::min(end + 1, names.size()));
  }
  return tags;
}

std::vector<std::string> preferred_languages() {
  return preferred_languages_from(std::getenv("LANGUAGE"), std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
                                  std::getenv("LANG"));
}

}  // namespace quorel::platform
