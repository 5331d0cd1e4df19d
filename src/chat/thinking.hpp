// What a request tells the model's chat template about thinking. The catalog's models think
// before they answer unless a request turns it off; their thoughts stream apart from the reply
// ("reasoning_content") and count against the request's max_tokens, so a request that must
// leave its whole budget to the answer turns thinking off. Pure.
#pragma once
#include <optional>
#include <string_view>

#include "chat/turn_settings.hpp"
#include "util/json.hpp"

namespace quorel::chat {

// Nothing said (the server's default), or thinking on or off.
struct Thinking {
  std::optional<bool> enabled;
};

// The form summaries and fact proposals always send, and a turn once thoughts filled a pass.
inline constexpr Thinking thinking_off{false};

// A chat pass's form: the setting's ("on" only while the reply has no text yet, a continuation
// never thinks again), or off once a pass of the turn was cut while the model still thought.
Thinking pass_thinking(ThinkingMode mode, std::string_view partial, bool thought_filled_a_pass);

// The request's "chat_template_kwargs" ({"enable_thinking": b}), or null when nothing is said;
// the token counts that size a request are taken with the same.
Json template_kwargs(Thinking thinking);

// Adds "chat_template_kwargs" and "thinking_budget_tokens" (2048 on, 0 off) when something is said.
void add_thinking(Json& body, Thinking thinking);

}  // namespace quorel::chat
