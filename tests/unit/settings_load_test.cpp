// Settings: defaults, the context migration, the language rule, numeric parsing and the
// page's writes with their allow-list and the offline switch.
#include <gtest/gtest.h>

#include <regex>
#include <utility>
#include <vector>

#include "network/gate.hpp"
#include "settings/settings.hpp"
#include "support/core_store.hpp"
#include "support/db_fixture.hpp"

namespace quorel {
namespace {

using coretest::CoreStore;

// The `PAGE_DEFAULTS` entries of the page's settings table, in their order: `key: 'value',`.
std::vector<std::pair<std::string, std::string>> page_defaults() {
  // Reads the page's TypeScript source from the source tree, so the test needs that tree at run
  // time and not just the built binary.
  const std::string source = testing::read_text(std::string(QUOREL_SOURCE_DIR) + "/ui/src/settings/defaults.ts");
  const auto begin = source.find("export const PAGE_DEFAULTS = {");
  const auto end = source.find("};", begin);
  // A missing marker gives an empty list, which the comparison with the native table then reports
  // as a mismatch.
  if (begin == std::string::npos || end == std::string::npos) return {};
  const std::string table = source.substr(begin, end - begin);
  // An entry counts when it stands on its own line, in single quotes, with no backslash in the
  // value and a comma after it. Anything else is passed over without an error and shows up later
  // as a missing pair. The pattern takes the newline before the entry and leaves the one after it
  // for the next match.
  static const std::regex entry(R"(\n\s*(\w+): '([^'\\]*)',)");
  std::vector<std::pair<std::string, std::string>> out;
  for (std::sregex_iterator it(table.begin(), table.end(), entry), last; it != last; ++it)
    out.emplace_back((*it)[1], (*it)[2]);
  return out;
}

// Comparing the dumped text checks names, values and order at once. Numbers and switches are
// strings as well, and ui_lang is empty because nothing was stored.
TEST(SettingsLoad, FreshStoreAnswersEveryDefaultInOrder) {
  CoreStore store;
  auto loaded = settings::load(store.db());
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(dump_compact(to_json(*loaded)),
            R"({"temperature":"0.7","top_p":"0.9","max_tokens":"4096","reply_style":"medium",)"
            R"("system_prompt":"","context_size":"32768","history_turns":"80","gpu_mode":"auto",)"
            R"("enter_to_send":"true","show_status_dots":"true","show_icon_tips":"true","done_sound":"true",)"
            R"("done_sound_volume":"70","web_search":"false","web_search_active":"false","offline_mode":"false",)"
            R"("auto_update_check":"true","assistant_profile":"balanced","thinking_mode":"auto","ui_lang":""})");
}

// The native table is the source: the page lists the same keys in the same order with the same
// defaults. The one difference is the language: the store answers "" while it was never chosen
// (so the page's start-up can tell a fresh choice), where the page shows French.
TEST(SettingsLoad, PageDefaultsMatchTheNativeTable) {
  CoreStore store;
  auto loaded = settings::load(store.db());
  ASSERT_TRUE(loaded) << loaded.error();
  std::vector<std::pair<std::string, std::string>> native;
  const Json table = to_json(*loaded);
  for (const auto& [key, value] : table.items()) native.emplace_back(key, value.get<std::string>());
  // Makes sure the entry about to be changed really is the language: a key added after ui_lang
  // stops the test here, before its default is overwritten with "fr".
  ASSERT_EQ(native.back(), (std::pair<std::string, std::string>{"ui_lang", ""}));
  native.back().second = "fr";
  EXPECT_EQ(page_defaults(), native);
}

// Loading neither trims nor validates: an unreadable temperature comes back as it was stored, and
// the prompt keeps its final newline.
TEST(SettingsLoad, StoredValuesComeBackUntouched) {
  CoreStore store;
  ASSERT_TRUE(store.db().set_setting("temperature", " not a number "));
  ASSERT_TRUE(store.db().set_setting("system_prompt", "Sois bref.\n"));
  auto loaded = settings::load(store.db());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->temperature, " not a number ");
  EXPECT_EQ(loaded->system_prompt, "Sois bref.\n");
}

// Both settings move together, 4096 with 24 turns becoming 8192 with 48. A new store for each
// value keeps the first migration's writes out of the second check.
TEST(SettingsLoad, SmallContextsMigrateAndArePersisted) {
  for (const char* small : {"2048", "4096"}) {
    CoreStore store;
    ASSERT_TRUE(store.db().set_setting("context_size", small));
    ASSERT_TRUE(store.db().set_setting("history_turns", "24"));
    auto loaded = settings::load(store.db());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->context_size, "8192") << small;
    EXPECT_EQ(loaded->history_turns, "48") << small;
    // Read back from the store, because a migration made just in the returned struct would pass
    // the two checks above.
    EXPECT_EQ(store.setting("context_size"), "8192");
    EXPECT_EQ(store.setting("history_turns"), "48");
  }
}

// The old sizes are compared as text: " 4096" and "+4096" would parse to the same number but are
// left alone. The "8192" row shows that 24 turns are not raised by themselves when the context
// needs no migration.
TEST(SettingsLoad, ContextMigrationNeedsTheExactText) {
  CoreStore store;
  for (const char* other : {" 4096", "4096 ", "8192", "+4096"}) {
    ASSERT_TRUE(store.db().set_setting("context_size", other));
    ASSERT_TRUE(store.db().set_setting("history_turns", "24"));
    auto loaded = settings::load(store.db());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->context_size, other);
    EXPECT_EQ(loaded->history_turns, "24");
    EXPECT_EQ(store.setting("context_size"), other);
  }
}

// A missing row and an empty one differ: the first gives "", the second "fr". Letter case is
// ignored, as "EN" shows, but spaces are not trimmed, so " en" falls to French like an unknown
// language.
TEST(SettingsLoad, UiLangRule) {
  // No step deletes the row, so the absent case cannot be tried once another has stored a value.
  CoreStore store;  // one store, absent first
  struct Case {
    std::optional<std::string> stored;
    std::string expected;
  } cases[] = {{std::nullopt, ""}, {"en", "en"}, {"fr", "fr"}, {"de", "fr"}, {"FR", "fr"}, {"EN", "en"}, {"", "fr"}, {" en", "fr"}};
  for (const auto& c : cases) {
    if (c.stored) {
      ASSERT_TRUE(store.db().set_setting("ui_lang", *c.stored));
    }
    auto loaded = settings::load(store.db());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->ui_lang, c.expected) << c.stored.value_or("<absent>");
    EXPECT_EQ(store.setting("ui_lang"), c.stored.value_or("<absent>"));  // the stored value is kept
  }
}

// A store that cannot be read must give an error, not a set of defaults that would look like a
// fresh install.
TEST(SettingsLoad, FailedReadIsTheError) {
  CoreStore store;
  store.exec_raw("DROP TABLE settings");
  auto loaded = settings::load(store.db());
  ASSERT_FALSE(loaded);
  EXPECT_NE(loaded.error().find("settings"), std::string::npos) << loaded.error();
}

// Accepts one optional plus sign followed by digits, leading zeros allowed, and then requires the
// number to be in the list; everything else gives the fallback. So "0008192" is 8192, while
// "12000" parses but is not listed. The two longest numbers overflow 32 and 64 bits and must fall
// back too.
TEST(SettingsParseU32, Table) {
  const std::initializer_list<std::uint32_t> contexts{8192, 16384, 32768, 65536, 131072, 262144};
  struct Case {
    const char* text;
    std::uint32_t expected;
  } cases[] = {
      {"8192", 8192},    {"+8192", 8192},   {"8192 ", 32768},       {" 8192", 32768}, {"12000", 32768},
      {"-8192", 32768},  {"", 32768},       {"+", 32768},           {"++8192", 32768}, {"4294967296", 32768},
      {"0008192", 8192}, {"262144", 262144}, {"99999999999999999999", 32768}, {"8192.0", 32768},
  };
  for (const auto& c : cases) EXPECT_EQ(settings::parse_u32(c.text, 32768, contexts), c.expected) << c.text;
  // The largest 32-bit value is still in range. The fallback of 7 differs from it, so a refusal
  // could not pass for a success.
  EXPECT_EQ(settings::parse_u32("4294967295", 7, {4294967295u}), 4294967295u);
}

// Keys match exactly, letter case and spaces included. default_model_path may be written although
// it is not among the keys that load returns.
TEST(SettingsAllowList, TwentyOneExactKeys) {
  for (const char* key : {"temperature", "ui_lang", "offline_mode", "default_model_path", "auto_update_check"})
    EXPECT_TRUE(settings::is_allowed(key)) << key;
  for (const char* key : {"offline_migrated_v2", "Temperature", "temperature ", "", "default_model"})
    EXPECT_FALSE(settings::is_allowed(key)) << key;
}

// The refusal comes before any write, so the key is still absent afterwards. An allowed key then
// goes through the same call and is stored.
TEST(SettingsSet, RefusesKeysOutsideTheAllowList) {
  CoreStore store;
  NetworkGate gate;
  auto s = settings::set(store.db(), gate, "offline_migrated_v2", "1");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "setting non autorisé");
  EXPECT_EQ(store.setting("offline_migrated_v2"), "<absent>");
  EXPECT_TRUE(settings::set(store.db(), gate, "default_model_path", "/m/a.gguf"));
  EXPECT_EQ(store.setting("default_model_path"), "/m/a.gguf");
}

// No length cap, trimming or quoting on the way in: 100,000 letters and the trailing white space
// and quotes come back whole.
TEST(SettingsSet, StoresAnyValueUnchanged) {
  CoreStore store;
  NetworkGate gate;
  std::string value(100'000, 'x');
  value += " \n\t\"'";
  ASSERT_TRUE(settings::set(store.db(), gate, "system_prompt", value));
  EXPECT_EQ(store.setting("system_prompt"), value);
}

// Just the exact text "true" takes the app offline, and that also turns both web search settings
// off.
TEST(SettingsSet, OfflineModeSwitchesTheGateAndWebSearchOff) {
  CoreStore store;
  NetworkGate gate;
  // Written directly to the store so that both start on; otherwise turning them off would leave
  // nothing to see.
  ASSERT_TRUE(store.db().set_setting("web_search", "true"));
  ASSERT_TRUE(store.db().set_setting("web_search_active", "true"));

  // Tried while the gate is still open and web search still on, so a comparison that ignored case
  // would show in both. The text itself is stored as given.
  ASSERT_TRUE(settings::set(store.db(), gate, "offline_mode", "TRUE"));
  EXPECT_FALSE(gate.offline);
  EXPECT_EQ(store.setting("offline_mode"), "TRUE");
  EXPECT_EQ(store.setting("web_search"), "true");

  ASSERT_TRUE(settings::set(store.db(), gate, "offline_mode", "true"));
  EXPECT_TRUE(gate.offline);
  EXPECT_EQ(store.setting("web_search"), "false");
  EXPECT_EQ(store.setting("web_search_active"), "false");

  ASSERT_TRUE(settings::set(store.db(), gate, "offline_mode", "false"));
  EXPECT_FALSE(gate.offline);
  EXPECT_EQ(store.setting("web_search"), "false");  // switching back on the network keeps them off
}

TEST(SettingsSet, StoreFailureIsTheError) {
  CoreStore store;
  NetworkGate gate;
  // Without its table the write must fail. This fixes the order inside set: the store first, then
  // the gate, so a failed save cannot leave the app offline with no record of it.
  store.exec_raw("DROP TABLE settings");
  auto s = settings::set(store.db(), gate, "offline_mode", "true");
  ASSERT_FALSE(s);
  EXPECT_FALSE(gate.offline);  // nothing was written, so the gate stays as it was
}

}  // namespace
}  // namespace quorel
