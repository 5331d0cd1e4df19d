// Reading a line of text as a list marker, for the fact proposals. Pure functions on valid
// UTF-8; none fails.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace quorel::chat {

// Unicode Alphabetic, or a Numeric general category (Nd, Nl, No).
bool is_alnum(char32_t c);
inline bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

struct ListNumber {
  std::uint32_t number = 0;
  char delimiter = '.';
};
// Leading digits followed directly by "." or ")", within 32 bits.
std::optional<ListNumber> numbered_list_info(std::string_view line);

// Only a marker: "-", "*", "+", or a plain-decimal number and its delimiter.
bool is_bare_list_marker(std::string_view line);

}  // namespace quorel::chat
