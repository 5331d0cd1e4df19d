// Sizing one request to the server's slot, in the model's own tokens: the oldest history
// gives way until the reply has its room, and the reply's max_tokens is the room left. Never
// sizes a request that cannot fit. Blocks for the counts (server_counts.hpp): a few counts of
// the whole request, never one per message.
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
  std::vector<ChatMessageInput> messages;  // the request's list: the history that fits, roles merged
  std::uint32_t max_tokens = 0;            // 0: even without history, no room for a reply
  std::uint32_t prompt_tokens = 0;         // the request's prompt as counted
  bool history_dropped = false;            // older messages were left out to make room
};

// `prepared` as prepare_messages leaves it: a system message first, the new user message last,
// neighbours of one role still apart. The request keeps the longest recent history, opening
// with a user message, that leaves the reply its max_tokens limit or a quarter of the slot,
// whichever is smaller; every other message goes whole, an earlier question that got no reply
// too, before the roles are merged (enforce_role_alternation). `request_messages(kept)` gives
// the request's "messages" for a merged list (what the count measures, with the request's
// `template_kwargs`). The system message and the new user message always stay.
Result<PassSize> fit_pass(std::vector<ChatMessageInput> prepared, std::uint32_t slot_context,
                          std::uint32_t max_tokens_limit, TokenCounter& counter, const Json& template_kwargs,
                          const std::function<Json(const std::vector<ChatMessageInput>&)>& request_messages);

}  // namespace quorel::chat
