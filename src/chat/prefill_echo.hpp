// A continuation's echo. A pass sends the reply so far as the assistant's own last message, and
// the server streams that text again before what it adds, as the model's chat template laid
// it out: some templates trim a message, so the echo may lack the reply's leading or trailing
// blanks. Pure; the pass owns one per request attempt.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace quorel::chat {

// Passes over the echo of `continued` at the start of a stream, so only the new text is kept.
// The echo is the continued text with any end of its leading blanks and any start of its
// trailing blanks; blanks the model writes right after an echo that dropped them are the
// continued text's own, already there. A stream that does not start so is taken whole.
class PrefillEcho {
 public:
  explicit PrefillEcho(std::string_view continued);
  // The part of `delta` past the echo.
  std::string after_echo(std::string_view delta);

 private:
  enum class Stage { lead, core, trail, passed };
  std::string lead_, core_, trail_;  // the continued text: its blanks before, its words, its blanks after
  std::string held_;                 // the stream so far, while it may still be the echo
  std::size_t lead_end_ = 0;         // held_[0, lead_end_): the echo's blanks before the words
  std::size_t trail_at_ = 0;         // how much of trail_ the stream has repeated
  Stage stage_;

  std::string give_back();  // not the echo: all that was held is new text
};

}  // namespace quorel::chat
