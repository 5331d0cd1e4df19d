// The values a chat turn derives once from the settings. Pure.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorel {
struct AppSettings;
}

namespace quorel::chat {

enum class ThinkingMode { on, off, automatic };

struct TurnSettings {
  float temperature = 0.7f;
  float top_p = 0.9f;
  std::uint32_t max_tokens = 4096;
  std::uint32_t history_limit = 48;
  std::uint32_t context_size = 32768;
  ThinkingMode thinking = ThinkingMode::automatic;
  bool english = false;
  std::string reply_style;
};

// A 32-bit float written as Rust would read it (optional sign, digits, exponent, "inf");
// NaN and anything else does not parse.
std::optional<float> parse_f32(std::string_view text);

// "en" in any ASCII case, exactly two bytes.
bool is_english(std::string_view ui_lang);

// The argument temperature is used as given; the settings' values are parsed and clamped.
TurnSettings derive_turn_settings(const AppSettings& settings, std::optional<float> temperature);

}  // namespace quorel::chat
