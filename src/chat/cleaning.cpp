#include "chat/cleaning.hpp"

#include <array>
#include <optional>
#include <vector>

#include "chat/emoji_removal.hpp"
#include "chat/fences.hpp"
#include "chat/list_lines.hpp"
#include "chat/unfinished.hpp"
#include "util/text.hpp"

namespace quorel::chat {
namespace {

bool ends_with_any(std::string_view s, std::initializer_list<std::string_view> tails) {
  for (auto t : tails)
    if (s.ends_with(t)) return true;
  return false;
}

constexpr std::array<std::string_view, 25> unit_words{
    "g",      "kg",      "mg",      "ml",       "cl",      "dl",      "l",     "oeuf",  "oeufs",
    "œuf",    "œufs",    "sachet",  "sachets",  "pincee",  "pincees", "pincée", "pincées", "yaourt",
    "yaourts", "cas",    "cac",     "c.a.s",    "c.à.s",   "c.a.c",   "c.à.c"};

// A piece held as characters with their byte offsets, for the scan by character position.
struct Chars {
  std::vector<char32_t> c;
  std::vector<std::size_t> at;  // byte offset of each character, plus the end
  explicit Chars(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
      at.push_back(i);
      c.push_back(text::next_char(s, i));
    }
    at.push_back(s.size());
  }
  std::size_t size() const { return c.size(); }
};

bool starts_with_unit_word(const Chars& p, std::size_t from) {
  std::size_t k = from;
  while (k < p.size() && text::is_white_space(p.c[k])) ++k;
  // Unit words are at most 7 characters; one more tells a word end from a longer word.
  std::string head;
  for (std::size_t n = 0; k < p.size() && n < 8; ++k, ++n) text::append_utf8(head, p.c[k]);
  head = text::lower(head);
  for (auto word : unit_words) {
    if (!head.starts_with(word)) continue;
    if (head.size() == word.size()) return true;
    char next = head[word.size()];
    if (next == ' ' || next == ',' || next == '.' || next == ')') return true;
  }
  return false;
}

bool is_split_guard(char32_t c) { return c == ')' || c == ',' || c == '.' || c == ';' || c == ']'; }

// The position of a marker standing alone before the item that starts at k ("farine - 3
// oeufs"): the item's split point, so that the marker moves with it.
std::optional<std::size_t> spaced_marker_before(const Chars& p, std::size_t k) {
  std::size_t m = k;
  while (m > 0 && p.c[m - 1] != '\n' && text::is_white_space(p.c[m - 1])) --m;
  if (m == k || m == 0) return std::nullopt;
  --m;
  char32_t c = p.c[m];
  if (c != '-' && c != '*' && c != '+') return std::nullopt;
  if (m > 0 && !text::is_white_space(p.c[m - 1]) && !is_split_guard(p.c[m - 1])) return std::nullopt;
  return m;
}

// A number just before position m, past white space: the marker there is a range dash ("2 - 3").
bool follows_number(const Chars& p, std::size_t m) {
  while (m > 0 && text::is_white_space(p.c[m - 1])) --m;
  return m > 0 && is_ascii_digit(p.c[m - 1]);
}

// The text before position k (the previous text's last line, then the piece) ends on a
// connecting word ("et", "à", "de"); a comma or a dash there still parts two items.
bool connector_before(const Chars& p, std::string_view previous, std::size_t k) {
  std::string before(last_line(previous));
  if (previous.ends_with('\n')) before.clear();
  for (std::size_t i = 0; i < k; ++i) {
    if (p.c[i] == '\n') before.clear();
    else text::append_utf8(before, p.c[i]);
  }
  std::string_view t = text::trim_end(before);
  if (t.empty() || t.back() == ',' || t.back() == '-' || t.back() == '/') return false;
  return ends_with_incomplete_connector(t);
}

// Where the glued items of a piece begin (character positions), following the rules of the
// list-glue repair, with four guards: never right after the marker that opens the current
// segment, never inside a decimal number ("3,5 kg") or a range ("2 - 3 oeufs"), never at the
// very start. A marker standing alone before an item goes with it.
std::vector<std::size_t> split_points(const Chars& p, std::string_view previous) {
  const char32_t before_piece = text::last_char(previous);
  std::vector<std::size_t> points;
  std::size_t segment_start = 0;
  auto segment_is_only_marker = [&](std::size_t k) {
    std::string seg;
    for (std::size_t i = segment_start; i < k; ++i) text::append_utf8(seg, p.c[i]);
    std::string_view t = text::trim(seg);
    return t.empty() || is_bare_list_marker(t);
  };
  std::size_t j = 1;
  while (j < p.size()) {
    char32_t before = p.c[j - 1];
    if (p.c[j] == '\n' || before == '\n' || (!text::is_white_space(before) && !is_split_guard(before))) {
      ++j;
      continue;
    }
    std::size_t k = j;
    while (k < p.size() && p.c[k] != '\n' && text::is_white_space(p.c[k])) ++k;
    if (k == p.size() || p.c[k] == '\n') {
      ++j;
      continue;
    }
    char32_t c = p.c[k];
    if ((c == '-' || c == '*' || c == '+') && k + 1 < p.size() && is_ascii_digit(p.c[k + 1])) {
      if (!segment_is_only_marker(k)) {
        points.push_back(k);
        segment_start = k;
      }
      j = k + 1;
      continue;
    }
    if (is_ascii_digit(c)) {
      std::size_t e = k;
      while (e < p.size() && is_ascii_digit(p.c[e])) ++e;
      if (starts_with_unit_word(p, e)) {
        const char32_t digit_before = j >= 2 ? p.c[j - 2] : j == 1 ? before_piece : U'\0';
        bool decimal = k == j && (before == ',' || before == '.') && is_ascii_digit(digit_before);
        auto marker = spaced_marker_before(p, k);
        std::size_t at = marker.value_or(k);
        // A quantity after a connecting word is part of the sentence: "de farine et 3 oeufs".
        if (!decimal && !(marker && follows_number(p, at)) && !segment_is_only_marker(at) &&
            (marker || !connector_before(p, previous, k))) {
          points.push_back(at);
          segment_start = at;
        }
        j = e;
        continue;
      }
    }
    ++j;
  }
  return points;
}

// Models stream numbers a digit or two per token: a piece that starts with a digit right after
// a digit ("1" then "80 °C"), or after a digit and its decimal sign ("3." then "5 kg"), goes
// on writing the same number.
bool continues_number(std::string_view previous, std::string_view piece) {
  if (piece.empty() || !is_ascii_digit(static_cast<unsigned char>(piece[0])) || previous.empty()) return false;
  if (previous.back() == '.' || previous.back() == ',') previous.remove_suffix(1);
  return !previous.empty() && is_ascii_digit(static_cast<unsigned char>(previous.back()));
}

bool has_ascii_digit(std::string_view s) {
  for (char c : s)
    if (c >= '0' && c <= '9') return true;
  return false;
}

}  // namespace

std::string strip_emojis(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  EmojiFilter().append(out, text);
  return out;
}

std::string ensure_trailing_ellipsis(std::string text) {
  std::string out(text::trim_end(text));
  if (out.empty() || out.ends_with("...") || out.ends_with("…")) return out;
  return out + "...";
}

std::string sanitize_continuation_delta(std::string_view previous, std::string_view piece) {
  // Code is joined as the model writes it.
  if (ends_in_open_fence(previous)) return std::string(piece);
  while (piece.starts_with("...") || piece.starts_with("…")) piece.remove_prefix(3);
  // The line the partial text already ends is not ended again (no blank line inside a list).
  if (previous.ends_with('\n') && piece.starts_with('\n')) piece.remove_prefix(1);
  if (piece.empty()) return {};
  std::string out(piece);
  if (ends_with_any(previous, {".", "!", "?", "…"}) && looks_like_list_start(text::trim_start(piece)))
    out = "\n" + std::string(text::trim_start(piece));
  if (out[0] == ' ' || out[0] == '\t' || out[0] == '\n') return out;
  bool join = previous.ends_with(":") || previous.ends_with("**");
  if (!join) {
    char32_t first = text::first_char(out);
    char32_t last = text::last_char(previous);
    // A digit after a digit goes on writing the same number: "1" then "25 €".
    join = !previous.empty() && is_alnum(last) && first != '-' && first != '*' && first != '+' &&
           (is_alnum(first) || first == '[' || first == '_') && !(is_ascii_digit(last) && is_ascii_digit(first));
  }
  if (!join || normalize_glued_bullet_start(out)) return out;
  return " " + out;
}

std::string sanitize_list_glue(std::string_view previous, std::string_view piece_in) {
  if (piece_in.empty() || ends_in_open_fence(previous)) return std::string(piece_in);
  std::string piece(piece_in);
  const std::string_view L = last_line(previous);
  const char M = bullet_marker(L).value_or('-');
  const bool mid_line = !previous.empty() && !previous.ends_with('\n');

  // 1. An item glued to the end of the previous one.
  if (mid_line) {
    char32_t c = text::last_char(previous);
    if (is_alnum(c) || c == '"' || c == ')' || c == '.' || c == ']' || c == U'\u201D') {
      if (auto n = normalize_glued_bullet_start(piece)) {
        piece = "\n" + *n;
      } else if (is_bullet_line(L) && list_item_looks_complete(L)) {
        std::string_view P = text::trim_start(piece_in);
        std::string head = text::ascii_lower(P.substr(0, 4));
        bool article = head.starts_with("un ") || head.starts_with("une ") || head.starts_with("des ") ||
                       head.starts_with("a ") || head.starts_with("an ");
        if (!P.empty() && (article || (is_ascii_digit(static_cast<unsigned char>(P[0])) &&
                                       !continues_number(previous, piece_in))))
          piece = std::string("\n") + M + " " + std::string(P);
      }
    }
  }

  // 2. Only pieces that look like list text are split.
  if (!is_bullet_line(L)) {
    std::string_view bare = text::trim_start(piece);
    bool a = normalize_glued_bullet_start(piece) || bare.starts_with("* ") || bare.starts_with("- ") ||
             bare.starts_with("+ ") || piece.find('\n') != std::string::npos;
    bool b = looks_like_list_start(bare) || piece.find('*') != std::string::npos;
    if (!(a && b)) return piece;
  }

  // 3. Split points.
  if (!has_ascii_digit(piece)) return piece;
  Chars p(piece);
  std::vector<std::size_t> points = split_points(p, previous);
  if (points.empty()) return piece;

  // 4. One item per line. The text before the first split point either goes on the current
  // line (kept as it is) or starts a line of its own; a line feed that opened the piece stays.
  std::string_view whole(piece);
  std::string_view lead = whole.substr(0, whole.size() - text::trim_start(whole).size());
  const bool opens_line = lead.find('\n') != std::string_view::npos;
  std::vector<std::string_view> segments;
  std::size_t from = 0;
  for (std::size_t k : points) {
    segments.push_back(whole.substr(p.at[from], p.at[k] - p.at[from]));
    from = k;
  }
  segments.push_back(whole.substr(p.at[from]));

  std::string out;
  bool first_out = true;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    std::string_view seg = i + 1 < segments.size() ? text::trim_end(segments[i]) : text::trim_start(segments[i]);
    if (text::trim(seg).empty()) continue;
    if (first_out) {
      if (i == 0 && mid_line && !opens_line) {
        out += seg;  // the end of the item being written
      } else {
        if (opens_line || mid_line) out += '\n';
        out += ensure_bullet_prefix(seg, M);
      }
      first_out = false;
      continue;
    }
    out += '\n';
    out += ensure_bullet_prefix(seg, M);
  }
  return out;
}

}  // namespace quorel::chat
