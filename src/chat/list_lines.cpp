#include "chat/list_lines.hpp"

#include <unicode/uchar.h>

#include <string>

#include "util/text.hpp"

namespace quorel::chat {

bool is_alnum(char32_t c) {
  auto u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
  auto type = u_charType(u);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::optional<ListNumber> numbered_list_info(std::string_view line) {
  std::string_view s = text::trim_start(line);
  std::size_t i = 0;
  std::uint64_t n = 0;
  while (i < s.size() && is_ascii_digit(static_cast<unsigned char>(s[i]))) {
    n = n * 10 + static_cast<unsigned>(s[i] - '0');
    if (n > 0xFFFFFFFFull) return std::nullopt;
    ++i;
  }
  if (i == 0 || i >= s.size() || (s[i] != '.' && s[i] != ')')) return std::nullopt;
  return ListNumber{static_cast<std::uint32_t>(n), s[i]};
}

bool is_bare_list_marker(std::string_view line) {
  std::string_view t = text::trim(line);
  if (t == "-" || t == "*" || t == "+") return true;
  auto info = numbered_list_info(t);
  return info && t == std::to_string(info->number) + info->delimiter;
}

}  // namespace quorel::chat
