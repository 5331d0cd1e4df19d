/*
 * Runs a complete text through a fresh EmojiFilter in a single append.
 */
#include "chat/cleaning.hpp"

#include "chat/emoji_removal.hpp"

namespace quorel::chat {

std::string strip_emojis(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  EmojiFilter().append(out, text);
  return out;
}

}  // namespace quorel::chat
