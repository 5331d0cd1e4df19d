// One streamed chat-completion request to the app's own inference server, read as its event
// stream: the chat turn's passes and the one-request summaries (compaction, fact proposal)
// share it, with its silence rule, its stop check and its failure texts.
//
// The server is ours and on loopback, so a failure to talk to it is never a network failure:
// a refused, reset or cut connection says the local engine stopped; a garbled answer says the
// reply is unreadable. Blocks the calling thread; a stop is heard within about 100 ms.
#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "chat/sse.hpp"
#include "util/http.hpp"
#include "util/result.hpp"

namespace quorel::chat {

// No byte from the server for this long fails the request (tests shorten it).
inline constexpr std::chrono::seconds stream_silence_limit{120};

inline constexpr const char* stream_timeout_text = "le modèle ne répond plus (timeout). Réessayez.";
inline constexpr const char* stream_line_too_long_text = "réponse du modèle illisible (ligne de plus de 4 Mo)";
// The connection to the local server failed or broke off: the server stopped (or crashed).
inline constexpr const char* engine_stopped_text = "le moteur s'est arrêté. Relancez une réponse.";
// The server's answer could not be read as a reply (an HTML page, a cut or garbled stream).
inline constexpr const char* unreadable_reply_text = "réponse du modèle illisible. Réessayez, ou changez de modèle.";

struct StreamRead {
  const std::atomic<bool>* cancel = nullptr;  // read before each chunk and every 100 ms
  std::chrono::milliseconds silence_limit = stream_silence_limit;
  std::function<void(std::string_view delta)> on_delta;  // each content piece, in order
};

struct StreamOutcome {
  long status = 0;         // outside 200..299: a refusal, its body in error_body
  std::string error_body;  // read up to 1 MiB, lossy UTF-8
  bool cancelled = false;  // a stop was seen; nothing after it was read
  // A length limit once reported stands, whatever a later chunk says.
  FinishFinding finish = FinishFinding::none;
  bool thought = false;  // the model's thoughts came ("reasoning_content"), apart from the text
  // A finish reason or "[DONE]" was read: the answer reached its end. Without either, a body
  // that closing ends may have been cut by the server's death.
  bool complete = false;
  // A line that did not parse, or bytes left without their line feed when the body ended:
  // a reply that comes out blank was unreadable rather than empty.
  bool unreadable = false;
  std::optional<TokenUsage> usage;  // the server's count, when it sent one
};

// Sends `request` (its head time-out, connect time-out, body and headers as given; the
// callbacks are the reader's). Errors: a stream error object worded by friendly_compute_error,
// stream_timeout_text, stream_line_too_long_text, or the client's failure as
// local_server_failure words it.
Result<StreamOutcome> read_completion_stream(http::Request request, const StreamRead& read);

// The HTTP client's failure on the local server, as the user should read it: a head time-out
// as stream_timeout_text, an answer that is not HTTP as unreadable_reply_text, any other
// failure (refused, reset, cut mid-body) as engine_stopped_text.
std::string local_server_failure(std::string_view client_error);

}  // namespace quorel::chat
