// The one chat-completion request of compaction and fact proposal: one user message, 700
// tokens at temperature 0.2, thinking off (a model's thoughts would take the answer's tokens),
// 5 s to connect, no retry. Streamed as a chat pass is, with the
// server's prompt progress asked for, so that a slow machine is waited for as long as the
// model keeps sending something (the chat's silence rule), and a stop ends it.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "chat/stream_request.hpp"
#include "chat/thinking.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace quorel {
class RuntimeState;
}

namespace quorel::chat {

struct CompletionWait {
  const std::atomic<bool>* stop = nullptr;  // stop_generation's or the exit's
  std::chrono::milliseconds silence_limit = stream_silence_limit;
  bool stopped() const { return stop && stop->load(std::memory_order_acquire); }
};

inline constexpr const char* completion_stopped_text = "requête annulée";
// The answer ended for its length (or without a reason): a summary or facts cut short are none.
inline constexpr const char* completion_unfinished_text = "réponse inachevée du modèle";
// The answer's length limit: room the request's prompt must leave in the server's slot.
inline constexpr std::uint32_t completion_max_tokens = 700;
// Whatever the setting: the whole answer budget goes to the summary or the facts.
inline constexpr Thinking completion_thinking = thinking_off;

// The answer's text, trimmed (empty when the model sent none), or: the base address's text,
// the failures of read_completion_stream, the server's refusal worded by
// friendly_runtime_error, completion_stopped_text, unreadable_reply_text for an answer that
// held no text and could not be read, or engine_stopped_text for an answer that ended with
// neither a finish reason nor "[DONE]" (the server died on a body that closing ends): a text
// cut short is no answer. An answer that did not end naturally (its length limit, the slot
// filled) is completion_unfinished_text. A `response_format` (a JSON value; null for none) goes
// into the body, and the server turns it into a grammar the answer follows.
Result<std::string> request_completion(RuntimeState& runtime, std::string_view prompt, const CompletionWait& wait,
                                       const Json& response_format = Json());

}  // namespace quorel::chat
