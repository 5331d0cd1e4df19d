#include "chat/completion.hpp"

#include "chat/server_errors.hpp"
#include "runtime/runtime_state.hpp"
#include "util/http.hpp"
#include "util/text.hpp"

namespace quorel::chat {

Result<Json> request_completion(RuntimeState& runtime, std::string_view prompt) {
  auto base = runtime.require_base_url();
  if (!base) return fail(base.error());
  Json body = Json::object();  // keys in alphabetical order
  body["max_tokens"] = 700;
  body["messages"] = Json::array({Json{{"content", prompt}, {"role", "user"}}});
  body["model"] = "local";
  body["stream"] = false;
  body["temperature"] = f32_json(0.2f);

  http::Request request;
  request.method = "POST";
  request.url = *base + "/v1/chat/completions";
  request.headers = {{"Content-Type", "application/json"}};
  if (std::string key = runtime.api_key(); !key.empty()) request.headers.emplace_back("Authorization", "Bearer " + key);
  request.body = dump_compact(body);
  request.connect_timeout_ms = 5'000;
  request.total_timeout_ms = 180'000;
  request.max_body = 16 << 20;
  auto response = http::perform(request);
  if (!response) return fail(response.error());
  if (response->status < 200 || response->status > 299)
    return fail(friendly_runtime_error(static_cast<std::uint16_t>(response->status), text::utf8_lossy(response->body)));
  Json answer = Json::parse(response->body, nullptr, /*allow_exceptions=*/false);
  if (answer.is_discarded()) return fail("réponse JSON illisible");
  // As in a stream chunk, a null "error" member is no error.
  if (answer.is_object() && answer.contains("error") && !answer["error"].is_null()) {
    const Json& err = answer["error"];
    std::string message = no_error_message_text;
    if (err.is_object() && err.contains("message") && err["message"].is_string()) message = err["message"].get<std::string>();
    return fail(friendly_compute_error(message));
  }
  return answer;
}

std::string completion_text(const Json& answer) {
  static const Json::json_pointer message_at("/choices/0/message"), text_at("/choices/0/text");
  if (!answer.is_object()) return {};
  if (answer.contains(message_at)) {
    const Json& message = answer.at(message_at);
    if (message.is_object() && message.contains("content")) {
      const Json& content = message["content"];
      if (content.is_string()) {
        std::string_view t = text::trim(content.get_ref<const std::string&>());
        if (!t.empty()) return std::string(t);
      } else if (content.is_array()) {
        std::string joined;
        for (const auto& part : content) {
          const std::string* piece = nullptr;
          if (part.is_object() && part.contains("text") && part["text"].is_string()) piece = &part["text"].get_ref<const std::string&>();
          else if (part.is_string()) piece = &part.get_ref<const std::string&>();
          if (!piece) continue;
          if (!joined.empty()) joined += '\n';
          joined += *piece;
        }
        std::string_view t = text::trim(joined);
        if (!t.empty()) return std::string(t);
      }
    }
  }
  if (answer.contains(text_at) && answer.at(text_at).is_string()) {
    std::string_view t = text::trim(answer.at(text_at).get_ref<const std::string&>());
    if (!t.empty()) return std::string(t);
  }
  return {};
}

}  // namespace quorel::chat
