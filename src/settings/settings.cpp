/*
 * Fills the settings struct from text values in the store and turns it into JSON, driven by one
 * table that ties a key to a struct member and a default. Loading walks that table, but reads the
 * context pair and the language apart, because their stored text may be replaced on the way. The
 * same table decides which keys may be written. Numbers stay text in the struct; the parser turns
 * such text into one of the values its caller accepts.
 */
#include "settings/settings.hpp"

#include <array>
#include <utility>

#include "db/db.hpp"
#include "util/text.hpp"

namespace quorel {
namespace {

using Field = std::string AppSettings::*;

// A new setting needs a member, a row and a higher array count: with fewer rows than the count the
// code still compiles, but leaves rows whose key is null.
struct Row {
  const char* key;
  // Pointer to member, so one loop can read or fill the struct without naming its members.
  Field field;
  const char* fallback;
};

// Declaration order: the JSON object and the allow-list follow it. The page's table
// (ui/src/settings/defaults.ts) is checked against this one by a unit test.
constexpr std::array<Row, 20> rows{{
    {"temperature", &AppSettings::temperature, "0.7"},
    {"top_p", &AppSettings::top_p, "0.9"},
    {"max_tokens", &AppSettings::max_tokens, "4096"},
    {"reply_style", &AppSettings::reply_style, "medium"},
    {"system_prompt", &AppSettings::system_prompt, ""},
    {"context_size", &AppSettings::context_size, "32768"},
    {"history_turns", &AppSettings::history_turns, "80"},
    {"gpu_mode", &AppSettings::gpu_mode, "auto"},
    {"enter_to_send", &AppSettings::enter_to_send, "true"},
    {"show_status_dots", &AppSettings::show_status_dots, "true"},
    {"show_icon_tips", &AppSettings::show_icon_tips, "true"},
    {"done_sound", &AppSettings::done_sound, "true"},
    {"done_sound_volume", &AppSettings::done_sound_volume, "70"},
    {"web_search", &AppSettings::web_search, "false"},
    {"web_search_active", &AppSettings::web_search_active, "false"},
    {"offline_mode", &AppSettings::offline_mode, "false"},
    {"auto_update_check", &AppSettings::auto_update_check, "true"},
    {"assistant_profile", &AppSettings::assistant_profile, "balanced"},
    {"thinking_mode", &AppSettings::thinking_mode, "auto"},
    {"ui_lang", &AppSettings::ui_lang, ""},  // "" until chosen: the page's start-up then decides
}};

constexpr std::string_view context_key = "context_size";
constexpr std::string_view history_key = "history_turns";
constexpr std::string_view ui_lang_key = "ui_lang";

}  // namespace

Json to_json(const AppSettings& s) {
  Json out = Json::object();
  for (const Row& row : rows) out[row.key] = s.*row.field;
  return out;
}

namespace settings {

Result<std::string> get(Db& db, std::string_view key, std::string_view fallback) {
  auto value = db.get_setting(key);
  if (!value) return fail(value.error());
  // Only an absent key gives the fallback; a stored empty text is returned as it is.
  return value->value_or(std::string(fallback));
}

Result<AppSettings> load(Db& db) {
  AppSettings out;
  // Read before the loop because the two values move together. The defaults repeat those of the
  // table and must stay equal to them.
  auto context = get(db, context_key, "32768");
  if (!context) return fail(context.error());
  auto history = get(db, history_key, "80");
  if (!history) return fail(history.error());
  // Small contexts of earlier versions cut replies short: move them up once.
  if (*context == "2048" || *context == "4096") {
    *context = "8192";
    *history = "48";
    (void)db.set_setting(context_key, *context);
    (void)db.set_setting(history_key, *history);
  }
  out.context_size = std::move(*context);
  out.history_turns = std::move(*history);

  for (const Row& row : rows) {
    std::string_view key = row.key;
    if (key == context_key || key == history_key || key == ui_lang_key) continue;
    auto value = get(db, key, row.fallback);
    if (!value) return fail(value.error());
    out.*row.field = std::move(*value);
  }

  // Read without a fallback, to tell a language never stored from a stored one: "de" loads as
  // "fr".
  auto lang = db.get_setting(ui_lang_key);
  if (!lang) return fail(lang.error());
  if (!*lang)
    out.ui_lang = "";
  else
    // "EN" is English too: the language is compared ignoring ASCII case.
    out.ui_lang = text::ascii_lower(**lang) == "en" ? "en" : "fr";
  return out;
}

bool is_allowed(std::string_view key) {
  // Writable, yet no member of the struct, so neither loading nor the JSON carries it.
  if (key == "default_model_path") return true;
  for (const Row& row : rows)
    if (key == row.key) return true;
  return false;
}

std::uint32_t parse_u32(std::string_view text, std::uint32_t fallback, std::initializer_list<std::uint32_t> allowed) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return fallback;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return fallback;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so the 64-bit value cannot wrap on long input: "4294967296" stops
    // here.
    if (value > 0xFFFFFFFFull) return fallback;
  }
  // Compares numbers, not text: "+080" matches an allowed 80. The fallback itself need not be in
  // the list.
  for (std::uint32_t a : allowed)
    if (a == value) return a;
  return fallback;
}

}  // namespace settings
}  // namespace quorel
