// The twenty user settings, read fresh from the store at every use (nothing is cached), the
// allow-list of keys the page may write, and the parse of numeric settings against a list of
// allowed values. No lock of its own: every read and write goes through the store's mutex.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "util/json.hpp"
#include "util/result.hpp"

namespace quorel {

class Db;
struct NetworkGate;

struct AppSettings {
  std::string temperature;
  std::string top_p;
  std::string max_tokens;
  std::string reply_style;
  std::string system_prompt;
  std::string context_size;
  std::string history_turns;
  std::string gpu_mode;
  std::string enter_to_send;
  std::string show_status_dots;
  std::string show_icon_tips;
  std::string done_sound;
  std::string done_sound_volume;
  std::string web_search;
  std::string web_search_active;
  std::string offline_mode;
  std::string auto_update_check;
  std::string assistant_profile;
  std::string thinking_mode;
  std::string ui_lang;
};

// The twenty members in declaration order, every one a string.
Json to_json(const AppSettings& s);

namespace settings {

inline constexpr const char* not_allowed_text = "setting non autorisé";

// Every setting with its default; migrates a context of 2048 or 4096 to 8192 with 48 turns
// (written back, a failed write ignored). The first failed read is the error.
Result<AppSettings> load(Db& db);

// The stored value, or `fallback` when the key is absent.
Result<std::string> get(Db& db, std::string_view key, std::string_view fallback);

// The twenty keys of AppSettings and `default_model_path`, exact and case-sensitive.
bool is_allowed(std::string_view key);

// An optional "+" then ASCII digits, within u32 and among `allowed`; otherwise `fallback`.
std::uint32_t parse_u32(std::string_view text, std::uint32_t fallback, std::initializer_list<std::uint32_t> allowed);

// The page's write: allow-listed keys only. Writing `offline_mode` sets the gate to whether the
// value is exactly "true", and "true" also turns both web-search switches off.
Status set(Db& db, NetworkGate& gate, std::string_view key, std::string_view value);

}  // namespace settings
}  // namespace quorel
