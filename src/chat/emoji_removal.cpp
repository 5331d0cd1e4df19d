#include "chat/emoji_removal.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "chat/fences.hpp"
#include "util/text.hpp"

namespace quorel::chat {
namespace {

constexpr std::size_t none = std::string_view::npos;

constexpr char32_t text_selector = 0xFE0E;
constexpr char32_t emoji_selector = 0xFE0F;
constexpr char32_t joiner = 0x200D;
constexpr char32_t keycap = 0x20E3;

bool has(char32_t c, UProperty p) { return u_hasBinaryProperty(static_cast<UChar32>(c), p); }
bool is_keycap_base(char32_t c) { return (c >= '0' && c <= '9') || c == '#' || c == '*'; }
bool is_skin_tone(char32_t c) { return c >= 0x1F3FB && c <= 0x1F3FF; }
bool is_tag(char32_t c) { return c >= 0xE0020 && c <= 0xE007F; }
// What may follow an emoji inside its sequence, apart from a joiner.
bool extends_sequence(char32_t c) {
  return c == emoji_selector || c == text_selector || c == keycap || is_skin_tone(c) || is_tag(c);
}
bool joins_sequence(char32_t c) { return c >= 0x80 && (has(c, UCHAR_EMOJI) || has(c, UCHAR_EXTENDED_PICTOGRAPHIC)); }

char32_t char_at(std::string_view s, std::size_t i) { return i < s.size() ? text::next_char(s, i) : 0; }

// The end of the emoji sequence whose first character ends at i.
std::size_t sequence_end(std::string_view s, std::size_t i) {
  while (i < s.size()) {
    std::size_t k = i;
    const char32_t c = text::next_char(s, k);
    if (extends_sequence(c)) {
      i = k;
    } else if (c == joiner) {
      i = k;
      std::size_t m = k;
      if (m < s.size() && joins_sequence(text::next_char(s, m))) i = m;
    } else {
      break;
    }
  }
  return i;
}

bool is_blank_char(char c) { return c == ' ' || c == '\t'; }

// Whether the line that `out` ends with holds nothing yet but white space and the marks of its
// containers (quotes, list items): text written next would open a block.
bool at_block_start(std::string_view out) {
  const std::size_t nl = out.rfind('\n');
  std::string_view line = nl == none ? out : out.substr(nl + 1);
  std::size_t i = 0;
  auto blank_follows = [&](std::size_t at) { return at < line.size() && is_blank_char(line[at]); };
  // Indented four columns or more, the line is code or goes on a paragraph: it opens nothing.
  std::size_t columns = 0;
  for (; i < line.size() && is_blank_char(line[i]); ++i) columns = line[i] == '\t' ? columns + 4 - columns % 4 : columns + 1;
  if (columns >= 4) return false;
  for (;;) {
    while (i < line.size() && is_blank_char(line[i])) ++i;
    if (i == line.size()) return true;
    if (line[i] == '>') {
      ++i;
    } else if ((line[i] == '-' || line[i] == '+' || line[i] == '*') && blank_follows(i + 1)) {
      i += 2;
    } else {
      std::size_t d = i;
      while (d < line.size() && d - i < 9 && line[d] >= '0' && line[d] <= '9') ++d;
      if (d == i || d >= line.size() || (line[d] != '.' && line[d] != ')') || !blank_follows(d + 1)) return false;
      i = d + 2;
    }
  }
}

struct BlockMark {
  std::size_t escape_at = none;  // the offset of the mark to escape in the text read
  bool undecided = false;        // more text on the line may change what it opens
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Where `line` (a line's text from where an emoji was removed) would open a block: a heading, a
// quote, a list item, a rule, a setext underline or a fence. `goes_on`: the line may still grow.
BlockMark block_mark(std::string_view line, bool goes_on) {
  std::size_t i = 0;
  while (i < line.size() && is_blank_char(line[i])) ++i;
  const std::string_view rest = line.substr(i);
  if (rest.empty()) return {none, goes_on};
  const char c = rest[0];
  const std::size_t run = std::min(rest.find_first_not_of(c), rest.size());
  const bool blank_after_run = run < rest.size() && is_blank_char(rest[run]);
  // Only this mark and blanks to the line's end.
  const bool only_marks = rest.find_first_not_of(std::string{c, ' ', '\t'}) == none;
  const auto marks = static_cast<std::size_t>(std::count(rest.begin(), rest.end(), c));
  bool opens = false;
  std::size_t at = 0;
  switch (c) {
    case '>': opens = true; break;
    case '#': opens = run <= 6 && (run == rest.size() || blank_after_run); break;
    case '-': case '*': opens = (run == 1 && (rest.size() == 1 || blank_after_run)) || (only_marks && marks >= 3); break;
    case '+': opens = rest.size() == 1 || is_blank_char(rest[1]); break;
    case '_': opens = only_marks && marks >= 3; break;
    case '=': opens = only_marks; break;
    case '`': case '~': opens = run >= 3; break;
    default: {
      std::size_t d = 0;
      while (d < rest.size() && d < 10 && is_digit(rest[d])) ++d;
      if (d == 0 || d > 9) return {};
      const bool delimited = d < rest.size() && (rest[d] == '.' || rest[d] == ')');
      opens = delimited && (d + 1 == rest.size() || is_blank_char(rest[d + 1]));
      at = d;
      // "12" or "12." ending the text may yet become a list item, or not.
      return {opens ? i + at : none, goes_on && (d == rest.size() || (delimited && d + 1 == rest.size()))};
    }
  }
  // Marks alone to the end of the text may yet open a block, or stop opening one.
  const bool marks_alone = rest.find_first_not_of(c) == none;
  return {opens ? i + at : none, goes_on && c != '>' && marks_alone};
}

// After an emoji removed where a line's text begins, escapes the mark that the text left would
// now open a block with. `from`: where that text begins in `out`; `text_goes_on`: the line may
// still grow. Gives the output offset that later text could still change, or none.
std::size_t escape_block_mark(std::string& out, std::size_t from, bool text_goes_on) {
  const std::size_t nl = out.find('\n', from);
  const BlockMark mark = block_mark(std::string_view(out).substr(from, nl == none ? none : nl - from), text_goes_on && nl == none);
  if (mark.escape_at != none) out.insert(out.begin() + static_cast<std::ptrdiff_t>(from + mark.escape_at), '\\');
  return mark.undecided ? from : none;
}

// Appends prose (never code) without its emoji. When `at_end` (the prose ends the text read so
// far), gives the output offset of a kept symbol at its very end that a U+FE0F or a skin tone
// still to come would remove, or where a mark left by a removal may still be escaped; else, or
// when there is none, `none`. `mark_from`: where the text left by a removal at a block start
// begins in `out`, kept from one stretch of prose to the next while that text is still blank (the
// prose stopped at backticks).
std::size_t append_prose(std::string& out, std::string_view s, bool at_end, std::size_t& mark_from) {
  std::size_t unsettled = none;
  bool after_keycap_base = false;
  auto settle_mark = [&](bool text_goes_on) {
    if (mark_from == none) return;
    const std::size_t open = escape_block_mark(out, mark_from, text_goes_on);
    if (open != none) unsettled = std::min(unsettled, open);
    mark_from = none;
  };
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t start = i;
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      // ASCII holds no emoji: copied in runs.
      while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
      out.append(s.substr(start, i - start));
      if (mark_from != none && out.find('\n', mark_from) != none) settle_mark(false);
      const char last = s[i - 1];
      after_keycap_base = is_keycap_base(static_cast<unsigned char>(last));
      // A "#" or "*" that begins a line's text and ends the text read may still get its key.
      if (at_end && i == s.size() && (last == '#' || last == '*') &&
          at_block_start(std::string_view(out).substr(0, out.size() - 1)))
        unsettled = std::min(unsettled, out.size() - 1);
      continue;
    }
    const char32_t c = text::next_char(s, i);
    // A keycap keeps its digit, "#" or "*" and loses what makes it a key.
    if (after_keycap_base && (c == emoji_selector || c == keycap)) {
      const std::size_t base = out.size() - 1;
      if (mark_from == none && at_block_start(std::string_view(out).substr(0, base))) mark_from = base;
      continue;
    }
    after_keycap_base = false;
    const char32_t next = char_at(s, i);
    const bool shows_as_emoji =
        has(c, UCHAR_EMOJI_PRESENTATION) || (has(c, UCHAR_EMOJI) && (next == emoji_selector || is_skin_tone(next)));
    if (shows_as_emoji) {
      if (mark_from == none && at_block_start(out)) mark_from = out.size();
      i = sequence_end(s, i);
      continue;
    }
    out.append(s.substr(start, i - start));
    if (at_end && i == s.size() && has(c, UCHAR_EMOJI)) unsettled = std::min(unsettled, out.size() - (i - start));
  }
  if (mark_from != none && (at_end || out.find_first_not_of(" \t", mark_from) != none)) settle_mark(at_end);
  return unsettled;
}

bool is_blank(std::string_view line) { return text::trim(line).empty(); }

std::size_t backticks_at(std::string_view s, std::size_t i) {
  std::size_t n = 0;
  while (i + n < s.size() && s[i + n] == '`') ++n;
  return n;
}

// The start of the next run of exactly n backticks from i, or none.
std::size_t closing_run(std::string_view s, std::size_t i, std::size_t n) {
  while ((i = s.find('`', i)) != none) {
    const std::size_t len = backticks_at(s, i);
    if (len == n) return i;
    i += len;
  }
  return none;
}

// One reading of the text after the restart point.
class Reader {
 public:
  Reader(std::string& out, std::string_view tail, const FenceReader& fences)
      : out_(out), tail_(tail), fences_(fences), restart_out_(out.size()), restart_fences_(fences) {}

  void read() {
    std::size_t pos = 0;
    while (pos < tail_.size()) {
      const std::size_t eol = tail_.find('\n', pos);
      const bool complete = eol != none;
      const std::size_t end = complete ? eol + 1 : tail_.size();
      const std::string_view line = tail_.substr(pos, end - pos);
      const std::string_view content = line.substr(0, complete ? line.size() - 1 : line.size());
      // A line being typed is read on a copy: only a whole line moves the reader on.
      FenceReader after = fences_;
      const bool was_code = after.in_code();
      const LineKind kind = after.read(content);
      const bool opens = kind == LineKind::fence && after.in_code();
      if (kind == LineKind::code || (was_code && kind == LineKind::fence && !opens)) {
        // Code, or the fence that closes it: kept as written.
        out_.append(line);
        if (complete) fences_ = after, restart_at(end, fences_);
      } else if (opens) {
        // A fence line being typed may yet turn out to be inline code of the paragraph above.
        if (!complete) settle_by(run_ != none ? run_out_ : out_.size());
        end_run(pos);
        out_.append(line);
        if (complete) fences_ = after, restart_at(end, fences_);
      } else if (complete && is_blank(line)) {
        end_run(pos);
        fences_ = after;
        out_.append(line);
        restart_at(end, fences_);
      } else {
        if (run_ == none) {
          run_ = pos;
          run_out_ = out_.size();
        }
        if (complete) fences_ = after, run_states_.emplace_back(end, fences_);
      }
      pos = end;
    }
    if (run_ != none) read_run(tail_.substr(run_), run_, true);
    settle_by(out_.size());
  }

  std::size_t restart_in() const { return restart_in_; }
  std::size_t restart_out() const { return restart_out_; }
  const FenceReader& restart_fences() const { return restart_fences_; }
  std::size_t settled() const { return settled_; }

 private:
  void restart_at(std::size_t in, const FenceReader& fences) {
    restart_in_ = in;
    restart_out_ = out_.size();
    restart_fences_ = fences;
  }
  // Inside a paragraph, the reader as it stood at the start of the line that begins at `in`.
  const FenceReader& state_at(std::size_t in) const {
    for (const auto& [at, state] : run_states_)
      if (at == in) return state;
    return fences_;
  }
  void settle_by(std::size_t at) { settled_ = std::min(settled_, at); }

  void end_run(std::size_t end) {
    if (run_ == none) return;
    read_run(tail_.substr(run_, end - run_), run_, false);
    run_ = none;
    run_states_.clear();
  }

  // A paragraph's lines: code spans kept, the prose between them without emoji. `open`: the
  // run ends the text read so far, so later text may still pair its backticks.
  void read_run(std::string_view run, std::size_t offset, bool open) {
    std::size_t prose = 0;  // start of the prose not yet written
    bool unpaired = false;  // an opening backtick run still waits for its closing one
    std::size_t mark_from = none;
    auto write_prose = [&](std::size_t end) {
      const std::size_t unsettled = append_prose(out_, run.substr(prose, end - prose), open && end == run.size(), mark_from);
      if (unsettled != none) settle_by(unsettled);
      prose = end;
    };
    std::size_t p = 0;
    while (p < run.size()) {
      const char c = run[p];
      if (c == '\\') {
        p += (p + 1 < run.size() && run[p + 1] == '`') ? 2 : 1;
      } else if (c == '`') {
        const std::size_t n = backticks_at(run, p);
        const std::size_t close = closing_run(run, p + n, n);
        write_prose(p);
        if (close == none) {
          if (open && !unpaired) settle_by(out_.size());
          unpaired = true;
          p += n;
          continue;
        }
        // A closing run that ends the text may still grow, and then closes nothing.
        if (open && close + n == run.size()) settle_by(out_.size());
        out_.append(run.substr(p, close + n - p));
        p = prose = close + n;
      } else if (c == '\n' && !unpaired && p + 1 < run.size()) {
        // Nothing before the next line waits for later text: reading may start over there.
        write_prose(p + 1);
        restart_at(offset + p + 1, state_at(offset + p + 1));
        ++p;
      } else {
        ++p;
      }
    }
    write_prose(run.size());
  }

  std::string& out_;
  std::string_view tail_;
  FenceReader fences_;      // the reader after the last whole line read
  std::size_t run_ = none;  // start of the paragraph being read
  std::size_t run_out_ = 0;
  std::vector<std::pair<std::size_t, FenceReader>> run_states_;  // the reader after each of its lines
  std::size_t restart_in_ = 0;
  std::size_t restart_out_;
  FenceReader restart_fences_;
  std::size_t settled_ = none;
};

}  // namespace

void EmojiFilter::append(std::string& cleaned, std::string_view piece) {
  tail_.append(piece);
  cleaned.resize(restart_out_);
  Reader reader(cleaned, tail_, fences_);
  reader.read();
  settled_ = reader.settled();
  restart_out_ = reader.restart_out();
  fences_ = reader.restart_fences();
  tail_.erase(0, reader.restart_in());
}

}  // namespace quorel::chat
