// Sizing one request to the server's slot, in the model's own tokens: the oldest history
// gives way until the reply has its room, and the reply's max_tokens is the room left. Never
// sizes a request that cannot fit. Blocks for the counts (server_counts.hpp).
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "chat/messages.hpp"
#include "chat/server_counts.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace quorel::chat {

// Tokens kept free beyond the prompt: the server ends a reply one token before the slot is
// full, and the count of the template's text may miss the start token the server adds.
inline constexpr std::uint32_t context_margin = 4;

struct PassSize {
  std::vector<ChatMessageInput> messages;  // the prepared list, with the history that fits
  std::uint32_t max_tokens = 0;            // 0: even without history, no room for a reply
  std::uint32_t prompt_tokens = 0;         // the request's prompt as counted
};

// `request_messages(kept)` gives the request's "messages" for a kept list (what the count
// measures, with the request's `template_kwargs`). History (every message but system ones and the last user message) goes oldest
// first while the reply would get less than its max_tokens limit or a quarter of the slot,
// whichever is smaller; a reply then starting with an assistant message loses that too.
Result<PassSize> fit_pass(std::vector<ChatMessageInput> prepared, std::uint32_t slot_context,
                          std::uint32_t max_tokens_limit, TokenCounter& counter, const Json& template_kwargs,
                          const std::function<Json(const std::vector<ChatMessageInput>&)>& request_messages);

}  // namespace quorel::chat
