/*
 * Turns the text of the stored settings into the typed values one chat turn runs with.
 * derive_turn_settings reads each setting separately and puts a default in place of a float that
 * does not parse, so one bad entry does not stop the turn or disturb the others. Nothing is kept
 * between calls.
 */
#include "chat/turn_settings.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "settings/settings.hpp"
#include "util/text.hpp"

namespace quorel::chat {

std::optional<float> parse_f32(std::string_view text) {
  std::string_view s = text;
  if (s.starts_with('+')) {
    s.remove_prefix(1);
    // from_chars takes a leading minus but no plus, so the plus is removed by hand; without this
    // check "+-1" would then read as -1.
    if (s.starts_with('-')) return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  float value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Out of range reads as infinity or zero, as a float parse does; only a partial read fails.
  if (end != s.data() + s.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    double wide = 0;
    std::from_chars(s.data(), s.data() + s.size(), wide);
    value = static_cast<float>(wide);
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  // from_chars accepts "nan", and std::clamp would pass it through, since its comparisons with NaN
  // are all false.
  if (std::isnan(value)) return std::nullopt;
  return value;
}

bool is_english(std::string_view ui_lang) { return ui_lang.size() == 2 && text::ascii_lower(ui_lang) == "en"; }

TurnSettings derive_turn_settings(const AppSettings& s, std::optional<float> temperature) {
  TurnSettings out;
  // A stored "3.5" becomes 2.0 and unreadable text becomes 0.7; the range applies only to the
  // setting.
  out.temperature = temperature ? *temperature : std::clamp(parse_f32(s.temperature).value_or(0.7f), 0.0f, 2.0f);
  out.top_p = std::clamp(parse_f32(s.top_p).value_or(0.9f), 0.0f, 1.0f);
  out.max_tokens = settings::parse_u32(s.max_tokens, 4096, {1024, 2048, 4096, 8192, 16384});
  out.history_limit = settings::parse_u32(s.history_turns, 48, {8, 16, 24, 32, 40, 48, 60, 64, 80, 100, 120, 140});
  out.context_size = settings::parse_u32(s.context_size, 32768, {8192, 16384, 32768, 65536, 131072, 262144});
  // " ON " counts as on; text other than on or off, blank included, means automatic.
  std::string thinking = text::ascii_lower(text::trim(s.thinking_mode));
  out.thinking = thinking == "on" ? ThinkingMode::on : thinking == "off" ? ThinkingMode::off : ThinkingMode::automatic;
  out.english = is_english(s.ui_lang);
  out.reply_style = s.reply_style;
  return out;
}

}  // namespace quorel::chat
