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

// Appends prose (never code) without its emoji. When `at_end` (the prose ends the text read so
// far), gives the output offset of a kept symbol at its very end that a U+FE0F or a skin tone
// still to come would remove; else, or when there is none, `none`.
std::size_t append_prose(std::string& out, std::string_view s, bool at_end) {
  std::size_t unsettled = none;
  bool after_keycap_base = false;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t start = i;
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      // ASCII holds no emoji: copied in runs.
      while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
      out.append(s.substr(start, i - start));
      after_keycap_base = is_keycap_base(static_cast<unsigned char>(s[i - 1]));
      continue;
    }
    const char32_t c = text::next_char(s, i);
    // A keycap keeps its digit, "#" or "*" and loses what makes it a key.
    if (after_keycap_base && (c == emoji_selector || c == keycap)) continue;
    after_keycap_base = false;
    const char32_t next = char_at(s, i);
    const bool shows_as_emoji =
        has(c, UCHAR_EMOJI_PRESENTATION) || (has(c, UCHAR_EMOJI) && (next == emoji_selector || is_skin_tone(next)));
    if (shows_as_emoji) {
      i = sequence_end(s, i);
      continue;
    }
    out.append(s.substr(start, i - start));
    if (at_end && i == s.size() && has(c, UCHAR_EMOJI)) unsettled = out.size() - (i - start);
  }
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
    auto write_prose = [&](std::size_t end) {
      const std::size_t unsettled = append_prose(out_, run.substr(prose, end - prose), open && end == run.size());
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
