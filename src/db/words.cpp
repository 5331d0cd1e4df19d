/*
 * Cuts text into pieces and classifies characters by ICU's Unicode properties, and file names by
 * their ending; no state is kept.
 */
#include "db/words.hpp"

#include <unicode/uchar.h>

#include "db/rows.hpp"
#include "util/text.hpp"

namespace quorel::db {

// The pieces are views into `s`, so its buffer must outlive them. A run of spaces gives no empty
// piece: "a  b" yields "a" and "b".
std::vector<std::string_view> split_whitespace(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0, start = std::string_view::npos;
  while (i < s.size()) {
    // next_char moves `i` past the character, so its first byte is kept for the cut.
    std::size_t at = i;
    char32_t c = text::next_char(s, i);
    bool space = u_isUWhiteSpace(static_cast<UChar32>(c));
    if (space && start != std::string_view::npos) {
      out.push_back(s.substr(start, at - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = at;
    }
  }
  // A last piece with no space after it is still open here.
  if (start != std::string_view::npos) out.push_back(s.substr(start));
  return out;
}

bool is_term_char(char32_t c) {
  if (c == U'_') return true;
  auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  auto type = u_charType(cp);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_image_path(std::string_view path) {
  std::string lower = text::ascii_lower(path);
  for (std::string_view ext : {".png", ".jpg", ".jpeg", ".webp", ".gif"})
    if (lower.ends_with(ext)) return true;
  return false;
}

}  // namespace quorel::db
