// Reading reply text as lines and list items: the shared vocabulary of the reply cleaning and
// of the unfinished-reply tests. Pure functions on valid UTF-8; none fails.
//
// Lines are split at line feeds; a carriage return just before a line feed is not part of the
// line. A bullet line starts, after leading white space, with "- ", "* " or "+ ", or is a lone
// marker; a list line is a bullet line or a numbered one ("12." or "3)").
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorel::chat {

// Unicode Alphabetic, or a Numeric general category (Nd, Nl, No).
bool is_alnum(char32_t c);
inline bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

// The text after the last line feed; for a text ending with a line feed, the line it ends.
std::string_view last_line(std::string_view text);

// "-", "*" or "+" of a bullet line, else none.
std::optional<char> bullet_marker(std::string_view line);
inline bool is_bullet_line(std::string_view line) { return bullet_marker(line).has_value(); }

struct ListNumber {
  std::uint32_t number = 0;
  char delimiter = '.';
};
// Leading digits followed directly by "." or ")", within 32 bits.
std::optional<ListNumber> numbered_list_info(std::string_view line);

inline bool is_list_line(std::string_view line) { return is_bullet_line(line) || numbered_list_info(line).has_value(); }

// A list line without its marker: after "- ", "* " or "+ ", or after a plain-decimal number,
// its delimiter and the blanks that follow (a number with a leading zero stays in the text).
// Other lines come back unchanged.
std::string_view list_item_text(std::string_view line);

// Only a marker: "-", "*", "+", or a plain-decimal number and its delimiter.
bool is_bare_list_marker(std::string_view line);

// "-3 oeufs" or "*  2 yaourts" rewritten as the marker, one space and the rest; bold ("**")
// and markers not followed by a digit give none.
std::optional<std::string> normalize_glued_bullet_start(std::string_view text);

// Begins like a list item: a bullet and a space, a glued bullet before a digit, or digits
// followed by "." or ")".
bool looks_like_list_start(std::string_view text);

// The line, without leading white space, as a list line: kept when it is one (a glued marker
// spaced out), otherwise given `marker` and one space.
std::string ensure_bullet_prefix(std::string_view line, char marker);

}  // namespace quorel::chat
