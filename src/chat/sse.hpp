// The chat-completion stream as the server sends it: bytes cut into lines, each line read as
// one server-sent event. Pure; the caller owns the buffer and decides what each line means
// for the turn.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorel::chat {

// The server's count of one request: its prompt and the reply it wrote, in tokens.
struct TokenUsage {
  std::uint32_t prompt_tokens = 0;
  std::uint32_t completion_tokens = 0;
};

struct StreamLine {
  enum class Kind { skip, unreadable, done, error, data } kind = Kind::skip;
  std::string error;                   // for error: the server's message, or "erreur runtime"
  std::optional<std::string> finish;   // for data: finish_reason, else stop_reason
  std::string delta;                   // for data: the content piece (may be empty)
  std::string reasoning;               // for data: the piece of the model's thoughts (may be empty)
  std::optional<TokenUsage> usage;     // for data: the closing chunk's "usage"
};

// One line (without its line feed): blank and ":" comments skipped, an optional "data: "
// prefix, "[DONE]", a JSON object with a non-null "error", or a chunk. A line that is no JSON
// object is unreadable: skipped, and noted by the caller.
StreamLine read_stream_line(std::string_view line);

// How the server ended a request: only an ordinary stop finishes a reply; a cut for length is
// continued; none (no reason, or one unknown) is not taken for an end.
enum class FinishFinding { none, natural_stop, truncated };
// Compared with ASCII letters lowered.
FinishFinding finish_finding(std::string_view reason);

// Accumulates chunks and hands out whole lines, decoded as lossy UTF-8. A line's bytes never
// straddle two calls of the callback, so a character split between chunks arrives whole.
// A line is at most `max_line_bytes` long: a server that never ends one must not fill memory.
class LineBuffer {
 public:
  static constexpr std::size_t max_line_bytes = 4 << 20;

  // Calls on_line(line) for each complete line; stops early when it returns false, or when a
  // line, ended or not, is longer than the bound (then overlong() holds).
  template <class F>
  bool feed(std::string_view chunk, F&& on_line) {
    std::size_t start = buffer_.size();
    buffer_.append(chunk);
    std::size_t from = 0;
    for (std::size_t lf = buffer_.find('\n', start); lf != std::string::npos; lf = buffer_.find('\n', from)) {
      if (lf - from > max_line_bytes) return give_up();
      bool go_on = on_line(decode(std::string_view(buffer_).substr(from, lf - from)));
      from = lf + 1;
      if (!go_on) {
        buffer_.clear();
        return false;
      }
    }
    buffer_.erase(0, from);
    if (buffer_.size() > max_line_bytes) return give_up();
    return true;
  }
  bool overlong() const { return overlong_; }
  // Bytes other than white space wait for a line feed that never came.
  bool has_pending_text() const;

 private:
  bool give_up() {
    overlong_ = true;
    buffer_.clear();
    return false;
  }
  static std::string decode(std::string_view bytes);
  std::string buffer_;
  bool overlong_ = false;
};

}  // namespace quorel::chat
