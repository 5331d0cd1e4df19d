// The system's preferred languages as the environment names them, whatever locales are compiled.
#include <gtest/gtest.h>

#include "platform/system_languages.hpp"

namespace quorel::platform {
namespace {

struct Case {
  const char* name;
  // In the four variables nullptr means unset and "" means set but empty; the row with an empty
  // LANGUAGE needs that difference to fall through to LC_MESSAGES.
  const char* language;
  const char* lc_all;
  const char* lc_messages;
  const char* lang;
  std::vector<std::string> want;
};

TEST(PreferredLanguages, FromTheEnvironmentAsGLibReadsIt) {
  // Codeset and modifier are cut and the underscore becomes a hyphen, so fr_FR.UTF-8@euro gives
  // fr-FR. In fr::fr:C.UTF-8:en the second fr, the empty entry and C.UTF-8 drop out, leaving fr
  // and en in their order.
  const Case cases[] = {
      {"the whole LANGUAGE list, in order", "de:fr", nullptr, nullptr, "en_US.UTF-8", {"de", "fr"}},
      {"LANGUAGE before LC_ALL", "fr_CA:en", "de_DE.UTF-8", nullptr, nullptr, {"fr-CA", "en"}},
      {"an empty LANGUAGE counts as unset", "", nullptr, "fr_FR.UTF-8@euro", "en_GB.UTF-8", {"fr-FR"}},
      {"LC_ALL before LC_MESSAGES and LANG", nullptr, "it_IT.UTF-8", "fr_FR.UTF-8", "en_US.UTF-8", {"it-IT"}},
      {"LANG alone", nullptr, nullptr, nullptr, "de_DE.UTF-8", {"de-DE"}},
      {"C and POSIX name no language", "C:POSIX", nullptr, nullptr, nullptr, {}},
      {"repeats and empty entries dropped", "fr::fr:C.UTF-8:en", nullptr, nullptr, nullptr, {"fr", "en"}},
      {"nothing set", nullptr, nullptr, nullptr, nullptr, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(preferred_languages_from(c.language, c.lc_all, c.lc_messages, c.lang), c.want) << c.name;
}

}  // namespace
}  // namespace quorel::platform
