// UTF-8 text helpers shared by every module. Code points, not bytes, unless a name says bytes.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace quorel::text {

// Decodes bytes as UTF-8, replacing each maximal invalid subpart with one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// Trims characters with the Unicode White_Space property at both ends (input must be UTF-8).
std::string_view trim(std::string_view s);

// Number of Unicode scalar values in valid UTF-8.
std::size_t count_chars(std::string_view s);

// The first `max_chars` characters of valid UTF-8 (all of it when shorter).
std::string_view cut_chars(std::string_view s, std::size_t max_chars);

// The longest start of valid UTF-8 that holds at most `max_bytes` bytes and no cut character.
std::string_view cut_bytes(std::string_view s, std::size_t max_bytes);

// C0 (U+0000-U+001F, U+007F) and C1 (U+0080-U+009F) controls.
bool is_control(char32_t c);

// Decodes one code point at s[i] of valid UTF-8 and advances i.
char32_t next_char(std::string_view s, std::size_t& i);

void append_utf8(std::string& out, char32_t c);

// The Unicode White_Space property.
bool is_white_space(char32_t c);

// Unicode Alphabetic, or a Numeric general category (Nd, Nl, No).
bool is_alnum(char32_t c);

// Trims White_Space characters at one end only (input must be UTF-8).
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);

// The first or last character of valid UTF-8; 0 for an empty text.
char32_t first_char(std::string_view s);
char32_t last_char(std::string_view s);

// Every run of White_Space characters becomes one space; none is left at either end (valid UTF-8).
std::string collapse_white_space(std::string_view s);

// Only ASCII letters lowered; every other byte unchanged.
std::string ascii_lower(std::string_view s);

// Unicode default lower-case mapping, character by character (the count of characters stays).
std::string lower(std::string_view s);

}  // namespace quorel::text
