// Cleaning of streamed reply text: what leaves a chat turn shows no emoji. Pure functions on
// valid UTF-8; none fails.
#pragma once
#include <string>
#include <string_view>

namespace quorel::chat {

// Removes what shows as an emoji, outside code (emoji_removal.hpp; EmojiFilter is the form
// for a text that grows while it streams).
std::string strip_emojis(std::string_view text);

}  // namespace quorel::chat
