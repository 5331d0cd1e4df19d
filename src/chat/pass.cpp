#include "chat/pass.hpp"

#include <chrono>
#include <thread>

#include "chat/context_fit.hpp"
#include "chat/prefill_echo.hpp"
#include "chat/reply_store.hpp"
#include "chat/server_errors.hpp"
#include "chat/stream_request.hpp"
#include "chat/turn.hpp"
#include "chat/unfinished.hpp"
#include "util/http.hpp"
#include "util/text.hpp"

namespace quorel::chat {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int max_attempts = 20;
constexpr auto retry_pause = std::chrono::milliseconds(500);
constexpr auto cancel_poll = std::chrono::milliseconds(50);
constexpr long connect_timeout_ms = 5'000;
// Bounds the wait for the answer's head only; a long healthy stream is bounded per chunk.
constexpr long head_timeout_ms = 600'000;
constexpr std::size_t save_every = 400;

bool is_success(long status) { return status >= 200 && status <= 299; }

bool stop_asked(const GenerationControl& control) { return control.cancel.load(std::memory_order_acquire); }

// The pause between two attempts, cut short by a stop.
void pause_unless_stopped(const GenerationControl& control) {
  for (auto until = Clock::now() + retry_pause; Clock::now() < until && !stop_asked(control);)
    std::this_thread::sleep_for(cancel_poll);
}

}  // namespace

void ReplyText::reset(std::string text) {
  raw = std::move(text);
  stripped.clear();
  filter = EmojiFilter();
  filter.append(stripped, raw);
}

Json token_event(const std::string& conversation_id, const std::string& message_id, std::string_view token) {
  return Json{{"conversation_id", conversation_id}, {"message_id", message_id}, {"token", token}};
}

Json pass_request_body(const std::vector<ChatMessageInput>& prepared, const std::vector<std::string>& images,
                       const TurnSettings& settings, std::string_view partial, Thinking thinking,
                       std::optional<std::uint32_t> max_tokens) {
  Json body = Json::object();
  body["model"] = "local";
  body["stream"] = true;
  // The server's own count of the request comes last, for the page's measure of the context.
  body["stream_options"] = Json{{"include_usage", true}};
  body["temperature"] = f32_json(settings.temperature);
  body["top_p"] = f32_json(settings.top_p);
  body["max_tokens"] = max_tokens.value_or(settings.max_tokens);
  body["messages"] = build_api_messages(prepared, partial, images);
  // The server then reports its progress while it reads the prompt, which on a long
  // conversation can take minutes without any other byte: those reports keep the stream alive.
  body["return_progress"] = true;
  add_thinking(body, thinking);
  return body;
}

Result<std::optional<PassFindings>> run_pass(const PassInputs& in, ReplyText& reply) {
  if (stop_asked(*in.control)) return std::optional<PassFindings>();
  PassFindings findings;
  // Counted as sent, images aside: the server reads those only through a projector.
  auto sized = fit_pass(*in.prepared, in.slot_context, in.settings->max_tokens, *in.counter, template_kwargs(in.thinking),
                        [&](const std::vector<ChatMessageInput>& kept) {
                          return build_api_messages(kept, reply.raw, {});
                        });
  if (!sized) return fail(sized.error());
  findings.history_trimmed = sized->history_dropped;
  if (sized->max_tokens == 0) {
    findings.no_room = true;
    return std::optional<PassFindings>(findings);
  }
  http::Request request;
  request.method = "POST";
  request.url = in.url;
  request.headers = {{"Content-Type", "application/json"}};
  if (!in.api_key.empty()) request.headers.emplace_back("Authorization", "Bearer " + in.api_key);
  request.body =
      dump_compact(pass_request_body(sized->messages, *in.images, *in.settings, reply.raw, in.thinking, sized->max_tokens));
  request.connect_timeout_ms = connect_timeout_ms;
  request.head_timeout_ms = head_timeout_ms;

  // The reply so far goes as the assistant's own last message, which the server streams again
  // before what it adds.
  const std::string continued = text::trim(reply.raw).empty() ? std::string() : reply.raw;
  PrefillEcho echo(continued);

  auto handle_delta = [&](std::string_view delta) {
    const std::string piece = echo.after_echo(delta);
    if (piece.empty()) return;
    reply.raw += piece;
    reply.filter.append(reply.stripped, piece);
    // The page gets only what later text cannot change, and never the U+FFFD of a character
    // whose end has not come yet; the rest comes with the next token or with the final text.
    const std::string_view settled =
        whole_characters(std::string_view(reply.stripped).substr(0, reply.filter.settled()));
    if (settled.size() > reply.sent_len) {
      in.events->emit("chat:token", token_event(in.conversation_id, in.message_id, settled.substr(reply.sent_len)));
      reply.sent_len = settled.size();
    }
    if (reply.raw.size() > reply.saved_len && reply.raw.size() - reply.saved_len >= save_every) {
      in.store->save_in_background(in.message_id, reply.stripped);
      reply.saved_len = reply.raw.size();
    }
  };

  StreamRead read;
  read.cancel = &in.control->cancel;
  read.silence_limit = in.silence_limit;
  read.on_delta = handle_delta;
  for (int attempt_no = 1;; ++attempt_no) {
    if (stop_asked(*in.control)) return std::optional<PassFindings>();
    echo = PrefillEcho(continued);
    auto streamed = read_completion_stream(request, read);
    if (!streamed) return fail(streamed.error());
    findings.unreadable = findings.unreadable || streamed->unreadable;
    findings.finish = streamed->finish;
    findings.thought = streamed->thought;
    findings.cancelled = streamed->cancelled;
    findings.usage = streamed->usage;
    if (findings.cancelled || is_success(streamed->status)) return std::optional<PassFindings>(findings);
    const std::string& body = streamed->error_body;
    std::string error = friendly_runtime_error(static_cast<std::uint16_t>(streamed->status), body);
    bool retry = streamed->status == 503 || text::ascii_lower(body).find("loading model") != std::string::npos;
    if (!retry || attempt_no == max_attempts) return fail(error);
    pause_unless_stopped(*in.control);
  }
}

}  // namespace quorel::chat
