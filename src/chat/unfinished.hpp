// Unfinished replies. A reply is unfinished when the turn recorded it cut: the server ended it
// for length or gave no ordinary end, the user stopped it, or a failure interrupted it. Its words
// never decide: a reply the server ended on its own is finished, whatever its text.
//
// A cut reply is stored with its state and a trailing "..." after its text. Continuing it takes
// that mark off and sends the rest as the assistant's own last message, which the server goes on
// writing itself (assistant prefill): the join is the model's next token, with nothing added.
// Pure functions on valid UTF-8; none fails.
#pragma once
#include <string>
#include <string_view>

namespace quorel::chat {

// The stored form of a cut reply: trimmed at its end, then "..." (blank gives "").
std::string with_cut_mark(std::string_view text);
// The text a stored reply is continued from: its cut mark taken off when it is recorded
// unfinished, and any incomplete character at its end.
std::string continued_text(std::string_view stored, bool unfinished);

// Without the U+FFFD a server flushes for a character cut in its middle: the reply goes on from
// its last whole character.
std::string_view whole_characters(std::string_view text);

}  // namespace quorel::chat
