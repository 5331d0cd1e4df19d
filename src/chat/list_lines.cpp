#include "chat/list_lines.hpp"

#include <unicode/uchar.h>

#include "util/text.hpp"

namespace quorel::chat {

bool is_alnum(char32_t c) {
  auto u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
  auto type = u_charType(u);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string_view last_line(std::string_view text) {
  std::string_view body = text;
  if (body.ends_with('\n')) body.remove_suffix(1);
  auto lf = body.rfind('\n');
  std::string_view line = lf == std::string_view::npos ? body : body.substr(lf + 1);
  // A carriage return before the line feed that ends the line is not part of it.
  if (text.ends_with('\n') && line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

std::optional<char> bullet_marker(std::string_view line) {
  std::string_view s = text::trim_start(line);
  if (s.empty()) return std::nullopt;
  char c = s[0];
  if (c != '-' && c != '*' && c != '+') return std::nullopt;
  if (s.size() == 1 || s[1] == ' ') return c;
  return std::nullopt;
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

std::string_view list_item_text(std::string_view line) {
  std::string_view item = text::trim_start(line);
  if (item.starts_with("- ") || item.starts_with("* ") || item.starts_with("+ ")) return item.substr(2);
  if (auto info = numbered_list_info(item)) {
    std::string plain = std::to_string(info->number) + info->delimiter;
    if (item.starts_with(plain)) {
      item.remove_prefix(plain.size());
      while (!item.empty() && (item[0] == ' ' || item[0] == '\t')) item.remove_prefix(1);
      return item;
    }
  }
  return line;
}

bool is_bare_list_marker(std::string_view line) {
  std::string_view t = text::trim(line);
  if (t == "-" || t == "*" || t == "+") return true;
  auto info = numbered_list_info(t);
  return info && t == std::to_string(info->number) + info->delimiter;
}

std::optional<std::string> normalize_glued_bullet_start(std::string_view text) {
  std::string_view s = text::trim_start(text);
  if (s.empty()) return std::nullopt;
  char c = s[0];
  if (c != '-' && c != '+' && c != '*') return std::nullopt;
  if (c == '*' && s.size() > 1 && s[1] == '*') return std::nullopt;
  std::string_view rest = text::trim_start(s.substr(1));
  if (rest.empty() || !is_ascii_digit(static_cast<unsigned char>(rest[0]))) return std::nullopt;
  std::string out(1, c);
  out += ' ';
  out += rest;
  return out;
}

bool looks_like_list_start(std::string_view text) {
  std::string_view s = text::trim_start(text);
  if (s.starts_with("- ") || s.starts_with("* ") || s.starts_with("+ ")) return true;
  if (normalize_glued_bullet_start(s)) return true;
  std::size_t i = 0;
  while (i < s.size() && is_ascii_digit(static_cast<unsigned char>(s[i]))) ++i;
  return i > 0 && i < s.size() && (s[i] == '.' || s[i] == ')');
}

std::string ensure_bullet_prefix(std::string_view line, char marker) {
  std::string_view s = text::trim_start(line);
  // A glued marker ("*1 yaourt", "-3 oeufs") is already an item: spaced out, never prefixed again.
  if (auto glued = normalize_glued_bullet_start(s)) return *glued;
  if (is_list_line(s)) return std::string(s);
  std::string out(1, marker);
  out += ' ';
  out += s;
  return out;
}

}  // namespace quorel::chat
