#include "chat/context_fit.hpp"

#include <algorithm>

namespace quorel::chat {

Result<PassSize> fit_pass(std::vector<ChatMessageInput> prepared, std::uint32_t slot_context,
                          std::uint32_t max_tokens_limit, TokenCounter& counter, const Json& template_kwargs,
                          const std::function<Json(const std::vector<ChatMessageInput>&)>& request_messages) {
  const std::uint32_t wanted = std::max<std::uint32_t>(1, std::min(max_tokens_limit, slot_context / 4));
  const std::size_t head = !prepared.empty() && prepared.front().role == "system" ? 1 : 0;
  auto newest = std::find_if(prepared.rbegin(), prepared.rend(), [](const auto& m) { return m.role == "user"; });
  const std::size_t newest_at = newest == prepared.rend() ? prepared.size() : static_cast<std::size_t>(prepared.rend() - newest) - 1;
  // Where the kept history may begin: at a user message, as the template expects; the last
  // place keeps none of it.
  std::vector<std::size_t> starts;
  for (std::size_t i = head; i < newest_at; ++i)
    if (prepared[i].role == "user") starts.push_back(i);
  starts.push_back(newest_at);

  auto count = [&](std::size_t from) -> Result<PassSize> {
    std::vector<ChatMessageInput> kept(prepared.begin(), prepared.begin() + static_cast<std::ptrdiff_t>(head));
    kept.insert(kept.end(), prepared.begin() + static_cast<std::ptrdiff_t>(from), prepared.end());
    PassSize out;
    out.messages = enforce_role_alternation(std::move(kept));
    out.history_dropped = from > head;
    auto counted = counter.prompt_tokens(request_messages(out.messages), template_kwargs);
    if (!counted) return fail(counted.error());
    out.prompt_tokens = *counted;
    const std::uint64_t used = std::uint64_t{*counted} + context_margin;
    const std::uint64_t room = slot_context > used ? slot_context - used : 0;
    out.max_tokens = static_cast<std::uint32_t>(std::min<std::uint64_t>(room, max_tokens_limit));
    return out;
  };
  auto fits = [&](const PassSize& s) { return s.max_tokens >= wanted; };

  auto longest = count(starts.front());
  if (!longest || fits(*longest) || starts.size() == 1) return longest;
  // Less history never counts more tokens: the longest that fits is found by halving, in a
  // few counts of the whole request. starts[lo] is too long; starts[hi] fits, or is past the
  // end while nothing has fitted.
  std::size_t lo = 0, hi = starts.size();
  PassSize fitted, shortest;
  while (hi - lo > 1) {
    const std::size_t mid = lo + (hi - lo) / 2;
    auto sized = count(starts[mid]);
    if (!sized) return sized;
    if (fits(*sized)) {
      hi = mid;
      fitted = std::move(*sized);
    } else {
      lo = mid;
      shortest = std::move(*sized);
    }
  }
  // Even alone, the new message leaves the reply less than its room: it gets what there is.
  return hi < starts.size() ? fitted : shortest;
}

}  // namespace quorel::chat
