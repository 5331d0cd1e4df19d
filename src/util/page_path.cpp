/*
 * Turns path bytes into text and back. to_page returns valid UTF-8 untouched and otherwise walks
 * the bytes, copying whole valid characters and escaping the rest; from_page decodes escapes only
 * behind the prefix.
 */
#include "util/page_path.hpp"

#include <format>

#include "util/text.hpp"

namespace quorel::page_path {
namespace {

constexpr std::string_view kPrefix = "file://";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Length of the valid UTF-8 sequence at s[i], or 0 when the byte there starts none.
std::size_t valid_sequence_at(std::string_view s, std::size_t i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  // The lead byte alone gives the expected length: 0xE9 >> 4 is 0xE, so three bytes are needed,
  // and a lone 0xE9 at the end of a path yields 0.
  const std::size_t n = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  return text::is_valid_utf8(s.substr(i, n)) ? n : 0;
}

}  // namespace

std::string to_page(std::string_view bytes) {
  if (text::is_valid_utf8(bytes)) return std::string(bytes);
  std::string out(kPrefix);
  for (std::size_t i = 0; i < bytes.size();) {
    // A literal '%' is escaped too, or a path holding "%41" would come back as "A".
    const std::size_t n = bytes[i] == '%' ? 0 : valid_sequence_at(bytes, i);
    if (n == 0) {
      out += std::format("%{:02X}", static_cast<unsigned char>(bytes[i]));
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string from_page(std::string_view text) {
  if (!text.starts_with(kPrefix)) return std::string(text);
  std::string out;
  for (std::size_t i = kPrefix.size(); i < text.size(); ++i) {
    int hi = -1, lo = -1;
    // A '%' without two hex digits after it is kept as it stands; "%E9" gives 14 * 16 + 9 = 233,
    // one byte.
    if (text[i] == '%' && i + 2 < text.size() && (hi = hex_value(text[i + 1])) >= 0 &&
        (lo = hex_value(text[i + 2])) >= 0) {
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace quorel::page_path
