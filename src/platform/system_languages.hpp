// The system's preferred interface languages, for the web view and for the page, which WebKitGTK
// shows only the first of them.
#pragma once
#include <string>
#include <vector>

namespace quorel::platform {

// Most preferred first, as language tags ("fr-FR", "de"), without repeats; empty when the system
// names none (the untranslated "C" and "POSIX"). Linux reads them from the environment as GLib
// does, whether or not the locale is compiled on the machine: the LANGUAGE list, else LC_ALL,
// else LC_MESSAGES, else LANG. On macOS the web view lists the system's languages itself: empty.
std::vector<std::string> preferred_languages();

#if defined(__linux__)
// The same from the given values of LANGUAGE, LC_ALL, LC_MESSAGES and LANG (null when unset).
std::vector<std::string> preferred_languages_from(const char* language, const char* lc_all, const char* lc_messages,
                                                  const char* lang);
#endif

}  // namespace quorel::platform
