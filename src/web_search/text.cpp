/*
 * Converts text both ways for the search: a query is tidied and then percent-encoded, while page
 * fragments and link targets are decoded back to readable text. Each function builds a new string
 * from its input and shares nothing but constant tables. White space, character cuts and lossy
 * UTF-8 are left to the util text functions.
 */
#include "web_search/text.hpp"

#include <array>
#include <span>
#include <utility>

#include "util/text.hpp"

namespace quorel::web_search {
namespace {

constexpr std::size_t max_query_chars = 240;

// Text put in by a replacement isn't searched again, as `at` moves past the match in the old
// string. `from` must not be empty, or `at` would never advance.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  std::size_t at = 0;
  for (std::size_t hit; (hit = s.find(from, at)) != std::string::npos; at = hit + from.size()) {
    out.append(s, at, hit - at);
    out.append(to);
  }
  out.append(s, at);
  s = std::move(out);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string truncate_chars(std::string_view text, std::size_t n) { return std::string(text::cut_chars(text, n)); }

std::string sanitize_query(std::string_view query) {
  return truncate_chars(text::collapse_white_space(query), max_query_chars);
}

std::string urlencoding_encode(std::string_view text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  // Unsigned bytes keep the shifted value within the 16 digits: 0xC3 gives 12 and 3, written
  // "%C3".
  for (unsigned char c : text) {
    bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                c == '_' || c == '~';
    if (kept) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 0xF];
    }
  }
  return out;
}

std::string decode_html_entities(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> entities{{
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&nbsp;", " "},
  }};
  std::string out(text);
  // A doubly encoded ampersand ("&amp;amp;") is one ampersand too: "&amp;" goes until none is left.
  while (out.find(entities[0].first) != std::string::npos) replace_all(out, entities[0].first, entities[0].second);
  for (auto [entity, character] : std::span(entities).subspan(1))
    if (out.find(entity) != std::string::npos) replace_all(out, entity, character);
  return out;
}

std::string strip_tags(std::string_view fragment) {
  std::string kept;
  kept.reserve(fragment.size());
  bool in_tag = false;
  for (char c : fragment) {
    if (in_tag) {
      if (c == '>') in_tag = false;
    } else if (c == '<') {
      in_tag = true;
    } else if (c != '>') {
      kept += c;
    }
  }
  // Entities are decoded only once the tags are gone, so "&lt;b&gt;" survives as the visible text
  // "<b>".
  return text::collapse_white_space(decode_html_entities(kept));
}

std::string percent_decode(std::string_view text) {
  // Bytes are gathered before the UTF-8 reading because one character may span several escapes:
  // "%C3%A9" gives two bytes that form one letter. An escape cut short, as in "%4", is kept as it
  // stands.
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      bytes += c;
    }
  }
  return text::utf8_lossy(bytes);
}

}  // namespace quorel::web_search
