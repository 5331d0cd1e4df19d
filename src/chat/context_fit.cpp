#include "chat/context_fit.hpp"

#include <algorithm>

namespace quorel::chat {
namespace {

// The oldest message that may go: not a system message, not the last user message.
std::optional<std::size_t> oldest_history(const std::vector<ChatMessageInput>& kept) {
  auto last_user = std::find_if(kept.rbegin(), kept.rend(), [](const auto& m) { return m.role == "user"; });
  const std::size_t last_user_at = last_user == kept.rend() ? kept.size() : static_cast<std::size_t>(kept.rend() - last_user) - 1;
  for (std::size_t i = 0; i < kept.size(); ++i)
    if (kept[i].role != "system" && i != last_user_at) return i;
  return std::nullopt;
}

bool leads_with_assistant(const std::vector<ChatMessageInput>& kept, std::size_t at) {
  return at < kept.size() && kept[at].role == "assistant";
}

}  // namespace

Result<PassSize> fit_pass(std::vector<ChatMessageInput> prepared, std::uint32_t slot_context,
                          std::uint32_t max_tokens_limit, TokenCounter& counter, const Json& template_kwargs,
                          const std::function<Json(const std::vector<ChatMessageInput>&)>& request_messages) {
  const std::uint32_t wanted = std::max<std::uint32_t>(1, std::min(max_tokens_limit, slot_context / 4));
  PassSize out;
  out.messages = std::move(prepared);
  for (;;) {
    auto counted = counter.prompt_tokens(request_messages(out.messages), template_kwargs);
    if (!counted) return fail(counted.error());
    out.prompt_tokens = *counted;
    const std::uint64_t used = std::uint64_t{*counted} + context_margin;
    const std::uint32_t room = slot_context > used ? static_cast<std::uint32_t>(slot_context - used) : 0;
    out.max_tokens = std::min(room, max_tokens_limit);
    auto oldest = oldest_history(out.messages);
    if (room >= wanted || !oldest) return out;
    // Drop as much of the oldest history as the missing room holds, then count the whole again.
    std::uint64_t freed = 0;
    const std::uint32_t missing = wanted - room;
    while (oldest && freed < missing) {
      auto tokens = counter.tokenize(out.messages[*oldest].content);
      if (!tokens) return fail(tokens.error());
      freed += tokens->size();
      out.messages.erase(out.messages.begin() + static_cast<std::ptrdiff_t>(*oldest));
      // The history left must open with the user's message, as the template expects.
      while (leads_with_assistant(out.messages, *oldest)) out.messages.erase(out.messages.begin() + static_cast<std::ptrdiff_t>(*oldest));
      oldest = oldest_history(out.messages);
    }
  }
}

}  // namespace quorel::chat
