/*
 * Classifies one code point with ICU's Unicode property tables, keeping no state, so accented and
 * non-Latin letters count too.
 */
#include "chat/list_lines.hpp"

#include <unicode/uchar.h>

namespace quorel::chat {

bool is_alnum(char32_t c) {
  auto u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
  auto type = u_charType(u);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace quorel::chat
