/*
 * Turns one prompt into one whole answer and blocks until the stream ends. The request body is
 * built first, read_completion_stream then feeds the deltas into a local string, and a chain of
 * early returns sorts the outcome. Text gathered before a failure is dropped, so the caller gets
 * either an error or a complete answer.
 */
#include "chat/completion.hpp"

#include "chat/server_errors.hpp"
#include "runtime/runtime_state.hpp"
#include "util/http.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace quorel::chat {
namespace {

// The answer's head may wait for the whole prompt on a server that reports no progress.
constexpr long head_timeout_ms = 600'000;

}  // namespace

Result<std::string> request_completion(RuntimeState& runtime, std::string_view prompt, const CompletionWait& wait,
                                       const Json& response_format) {
  auto base = runtime.require_base_url();
  if (!base) return fail(base.error());
  Json body = Json::object();  // keys in alphabetical order, the thinking members last
  body["max_tokens"] = completion_max_tokens;
  body["messages"] = Json::array({Json{{"content", prompt}, {"role", "user"}}});
  body["model"] = "local";
  if (!response_format.is_null()) body["response_format"] = response_format;
  body["return_progress"] = true;
  body["stream"] = true;
  body["temperature"] = f32_json(0.2f);
  add_thinking(body, completion_thinking);

  http::Request request;
  request.method = "POST";
  request.url = *base + "/v1/chat/completions";
  request.headers = {{"Content-Type", "application/json"}};
  // With an empty key the header is left out altogether, rather than sent as a bare "Bearer ".
  if (std::string key = runtime.api_key(); !key.empty()) request.headers.emplace_back("Authorization", "Bearer " + key);
  request.body = dump_compact(body);
  request.connect_timeout_ms = 5'000;
  request.head_timeout_ms = head_timeout_ms;

  std::string answer;
  StreamRead read;
  read.cancel = wait.stop;
  read.silence_limit = wait.silence_limit;
  read.on_delta = [&](std::string_view delta) { answer += delta; };
  // Read before the blocking call, so that the check after a failure concerns the port as it stood
  // when the request went out.
  const std::optional<std::uint16_t> port = runtime.port();
  auto streamed = read_completion_stream(std::move(request), read);
  if (!streamed) {
    // A server that died under the request is marked stopped now, so the next load restarts it.
    if (streamed.error() == engine_stopped_text && port) runtime.stop_if_unreachable(*port);
    return fail(streamed.error());
  }
  // Tested before the status and completeness, so a stop is reported as such however far the
  // stream had got.
  if (streamed->cancelled) return fail(completion_stopped_text);
  if (streamed->status < 200 || streamed->status > 299)
    return fail(friendly_runtime_error(static_cast<std::uint16_t>(streamed->status), streamed->error_body));
  std::string_view text = text::trim(answer);
  // Some readable text is enough to pass here; the two checks below still apply to it.
  if (text.empty() && streamed->unreadable) return fail(unreadable_reply_text);
  if (!streamed->complete) return fail(engine_stopped_text);
  if (streamed->finish != FinishFinding::natural_stop) return fail(completion_unfinished_text);
  // `text` is a view into the local `answer`, hence the copy.
  return std::string(text);
}

}  // namespace quorel::chat
