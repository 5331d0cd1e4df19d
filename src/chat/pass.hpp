// One pass of a chat turn: one streamed chat-completion request (with its retries while the
// model loads) that goes on with the reply so far, its new text appended, sent as "chat:token"
// and saved every 400 bytes of growth. Internal to the turn.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/controls.hpp"
#include "app/emitter.hpp"
#include "chat/emoji_removal.hpp"
#include "chat/messages.hpp"
#include "chat/server_counts.hpp"
#include "chat/sse.hpp"
#include "chat/thinking.hpp"
#include "chat/turn.hpp"
#include "chat/turn_settings.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace quorel::chat {

class ReplyStore;

// The reply as the turn holds it: raw text, its emoji-stripped form (kept incrementally by
// `filter`, so a delta costs about its paragraph's length), what the page already has (never
// more than the filter's settled part), and the size at the last save.
struct ReplyText {
  std::string raw;
  std::string stripped;
  EmojiFilter filter;
  std::size_t sent_len = 0;
  std::size_t saved_len = 0;
  void reset(std::string text);  // raw and stripped anew; the lengths are the caller's
};

struct PassInputs {
  std::string url;      // ".../v1/chat/completions"
  std::string api_key;  // "Authorization: Bearer" of the running server
  const std::vector<ChatMessageInput>* prepared = nullptr;
  const std::vector<std::string>* images = nullptr;
  const TurnSettings* settings = nullptr;
  Thinking thinking;  // what this request tells the template (thinking.hpp)
  std::string conversation_id;
  std::string message_id;
  ReplyStore* store = nullptr;
  Emitter* events = nullptr;
  GenerationControl* control = nullptr;
  std::chrono::milliseconds silence_limit = stream_silence_limit;  // no byte this long fails
  // The server's slot and its tokenizer: each request is sized to fit (context_fit.hpp).
  TokenCounter* counter = nullptr;
  std::uint32_t slot_context = 0;
};

struct PassFindings {
  FinishFinding finish = FinishFinding::none;
  bool thought = false;  // the model's thoughts came, which the reply's text does not hold
  bool cancelled = false;
  bool unreadable = false;  // some of the answer could not be read (stream_request.hpp)
  // Not sent: the reply so far, the last user message and the system message fill the slot.
  bool no_room = false;
  bool history_trimmed = false;  // older messages were left out to make room
  std::optional<TokenUsage> usage;  // as the server counted the request
};

// The JSON body of a pass's request; `max_tokens` defaults to the setting.
Json pass_request_body(const std::vector<ChatMessageInput>& prepared, const std::vector<std::string>& images,
                       const TurnSettings& settings, std::string_view partial, Thinking thinking,
                       std::optional<std::uint32_t> max_tokens = std::nullopt);

// Nullopt: a stop was seen before a request was sent. An error fails the turn.
Result<std::optional<PassFindings>> run_pass(const PassInputs& in, ReplyText& reply);

Json token_event(const std::string& conversation_id, const std::string& message_id, std::string_view token);

}  // namespace quorel::chat
