/*
 * Checks, decodes, trims and cuts UTF-8, with ICU answering the questions about character
 * properties. utf8_lossy and is_valid_utf8 take arbitrary bytes and share valid_sequence; the
 * character-wise functions decode with next_char, which does not validate, so outside bytes must
 * pass one of those two first. Trimming and cutting return views into the caller's bytes, which
 * must outlive them, while the functions that rewrite text build a new string.
 */
#include "util/text.hpp"

#include <unicode/uchar.h>

namespace quorel::text {
namespace {

// Length of the valid sequence starting at s[i], or 0 with `bad` set to the size of the
// maximal invalid subpart (Unicode's "substitution of maximal subparts").
std::size_t valid_sequence(std::string_view s, std::size_t i, std::size_t& bad) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  bad = 1;
  if (c < 0x80) return 1;
  std::size_t need;
  // Only the first continuation byte can have a narrower range: E0 from A0 and F0 from 90 refuse
  // overlong forms, ED up to 9F refuses surrogates, and F4 up to 8F refuses values above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < need; ++k) {
    if (i + k >= s.size()) return 0;
    unsigned char d = b(i + k);
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (d < l || d > h) return 0;
    // The bytes accepted so far form the invalid part if the next one fails: E2 82 41 leaves bad
    // at 2, so one replacement covers E2 82 and 41 is read afresh.
    bad = k + 1;
  }
  return need;
}

}  // namespace

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t bad;
    std::size_t n = valid_sequence(s, i, bad);
    if (n) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      i += bad;
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0, bad;
  while (i < s.size()) {
    std::size_t n = valid_sequence(s, i, bad);
    if (!n) return false;
    i += n;
  }
  return true;
}

char32_t next_char(std::string_view s, std::size_t& i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  // The length also picks the payload bits of the lead byte: for E2 82 AC, n is 3, the mask 0x7F
  // >> 3 is 0x0F, and 2, 02 and 2C join into U+20AC.
  int n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  char32_t cp = c & (0x7F >> n);
  for (int k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (b(i + k) & 0x3F);
  i += n;
  return cp;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string_view trim(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t j = start;
    if (!u_isUWhiteSpace(static_cast<UChar32>(next_char(s, j)))) break;
    start = j;
  }
  // end moves only past characters that are not white space, so inner spaces stay and trailing
  // ones fall off; an all-blank text leaves end at start and gives an empty view.
  std::size_t end = start, i = start;
  while (i < s.size()) {
    char32_t c = next_char(s, i);
    if (!u_isUWhiteSpace(static_cast<UChar32>(c))) end = i;
  }
  return s.substr(start, end - start);
}

std::size_t count_chars(std::string_view s) {
  std::size_t n = 0;
  // Continuation bytes have the form 10xxxxxx; counting the others counts one per character.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

std::string_view cut_chars(std::string_view s, std::size_t max_chars) {
  std::size_t i = 0, n = 0;
  while (i < s.size() && n < max_chars) {
    next_char(s, i);
    ++n;
  }
  return s.substr(0, i);
}

std::string_view cut_bytes(std::string_view s, std::size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  // s[end] is the first byte dropped; if it is a continuation byte, the cut would split a
  // character and moves back. Cutting "é" (C3 A9) at 1 byte therefore gives an empty view.
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

bool is_alnum(char32_t c) {
  auto u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
  auto type = u_charType(u);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string_view trim_start(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t j = start;
    if (!is_white_space(next_char(s, j))) break;
    start = j;
  }
  return s.substr(start);
}

std::string_view trim_end(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    // Steps back over continuation bytes to the lead byte of the last character, since next_char
    // decodes only forwards.
    std::size_t begin = end - 1;
    while (begin > 0 && (static_cast<unsigned char>(s[begin]) & 0xC0) == 0x80) --begin;
    std::size_t j = begin;
    if (!is_white_space(next_char(s, j))) break;
    end = begin;
  }
  return s.substr(0, end);
}

char32_t first_char(std::string_view s) {
  if (s.empty()) return 0;
  std::size_t i = 0;
  return next_char(s, i);
}

char32_t last_char(std::string_view s) {
  if (s.empty()) return 0;
  std::size_t begin = s.size() - 1;
  while (begin > 0 && (static_cast<unsigned char>(s[begin]) & 0xC0) == 0x80) --begin;
  return next_char(s, begin);
}

std::string collapse_white_space(std::string_view s) {
  std::string out;
  std::size_t i = 0;
  bool pending_space = false;
  while (i < s.size()) {
    const std::size_t start = i;
    if (is_white_space(next_char(s, i))) {
      // The space is held back until another character follows, so a trailing run is never
      // written; a leading run sets nothing because out is still empty.
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    out.append(s.substr(start, i - start));
  }
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string lower(std::string_view s) {
  std::string out;
  // Only a first guess: a mapping may change the byte count, as the Kelvin sign (3 bytes) becomes
  // "k" (1 byte).
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) append_utf8(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(next_char(s, i)))));
  return out;
}

}  // namespace quorel::text
