// Emoji removal from a reply's Markdown. What shows as an emoji goes: a character of the
// Emoji_Presentation property, or an emoji character asked to show as one by U+FE0F or a skin
// tone, with the selectors, skin tones, tags and joined emoji of its sequence; a keycap keeps its
// digit. Text symbols (✓ ★ ↔ ♭ ❯) stay, and code (fenced blocks, inline code spans) is never
// changed. Fences are read by the chat's one fence reader (chat/fences.hpp).
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "chat/fences.hpp"

namespace quorel::chat {

// The removal over a text that grows at its end, as a streamed reply does. Each call reads
// again only the text after the last line that later text can no longer change, so a piece
// costs about the length of the paragraph it ends.
class EmojiFilter {
 public:
  // Appends `piece` to the text read so far; `cleaned` is then the whole text without its
  // emoji. `cleaned` is this filter's own output: it is rewritten after the settled point.
  void append(std::string& cleaned, std::string_view piece);
  // How much of `cleaned` later text can no longer change (a symbol at the very end may still
  // get its U+FE0F, a backtick may still open a code span).
  std::size_t settled() const { return settled_; }

 private:
  std::string tail_;              // the text after the restart point
  std::size_t restart_out_ = 0;   // the length of the output before tail_
  FenceReader fences_;            // the fences as they stand at the restart point
  std::size_t settled_ = 0;
};

}  // namespace quorel::chat
