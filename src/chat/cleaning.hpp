// Cleaning of streamed reply text: emoji removal, the trailing ellipsis of an unfinished
// reply, and the repair of the first and later pieces of a continuation. Pure functions on
// valid UTF-8; none fails.
#pragma once
#include <string>
#include <string_view>

namespace quorel::chat {

// Removes what shows as an emoji, outside code (emoji_removal.hpp; EmojiFilter is the form
// for a text that grows while it streams).
std::string strip_emojis(std::string_view text);

// Trimmed at its end, with "..." unless it already ends with "..." or "…"; blank gives "".
std::string ensure_trailing_ellipsis(std::string text);

// The first piece of a continuation joined cleanly to `previous`: a repeated ellipsis
// dropped, a missing space or line feed added. May be empty.
std::string sanitize_continuation_delta(std::string_view previous, std::string_view piece);

// A continuation piece in which the model glued list items onto one line, split back into
// one item per line with the list's marker.
std::string sanitize_list_glue(std::string_view previous, std::string_view piece);

}  // namespace quorel::chat
