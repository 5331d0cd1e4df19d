/*
 * Decides whether a request mentions thinking at all: pass_thinking picks the state, and an unset
 * one leaves the request body untouched.
 */
#include "chat/thinking.hpp"

#include "util/text.hpp"

namespace quorel::chat {
namespace {

constexpr int thinking_budget_tokens = 2048;

}  // namespace

Thinking pass_thinking(ThinkingMode mode, std::string_view partial, bool thought_filled_a_pass) {
  // Outranks the mode, so even automatic, which otherwise says nothing, yields an explicit off.
  if (thought_filled_a_pass) return thinking_off;
  switch (mode) {
    case ThinkingMode::automatic: return {};
    case ThinkingMode::off: return thinking_off;
    // Empty or whitespace-only text gives true; otherwise an explicit false, not unset.
    case ThinkingMode::on: return Thinking{text::trim(partial).empty()};
  }
  return {};
}

Json template_kwargs(Thinking thinking) {
  if (!thinking.enabled) return Json();
  return Json{{"enable_thinking", *thinking.enabled}};
}

void add_thinking(Json& body, Thinking thinking) {
  if (!thinking.enabled) return;
  body["chat_template_kwargs"] = template_kwargs(thinking);
  body["thinking_budget_tokens"] = *thinking.enabled ? thinking_budget_tokens : 0;
}

}  // namespace quorel::chat
