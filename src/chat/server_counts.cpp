/*
 * Asks the local inference server for its slot size and for token counts over blocking HTTP. The
 * public calls go through exchange, which turns a transport failure, a status outside 200..299 or
 * a body that is not a JSON object into an error, leaving them to check the member they need.
 * prompt_tokens chains two requests: the server renders the messages into one prompt string, then
 * tokenize counts it. Nothing is cached, so asking again costs new requests.
 */
#include "chat/server_counts.hpp"

#include <format>

#include "chat/server_errors.hpp"
#include "chat/stream_request.hpp"
#include "util/http.hpp"

namespace quorel::chat {

ServerCounts::ServerCounts(std::string base_url, std::string api_key)
    : base_(std::move(base_url)), key_(std::move(api_key)) {}

// The path is appended to base_ as it stands, so it brings its own slash. The body is sent only
// with POST; slot_context passes a null one. Parsing without exceptions turns malformed text into
// a discarded value, which the object check refuses.
Result<Json> ServerCounts::exchange(const char* method, const char* path, const Json& body) {
  http::Request request;
  request.method = method;
  request.url = base_ + path;
  if (std::string_view(method) == "POST") {
    request.headers = {{"Content-Type", "application/json"}};
    request.body = dump_compact(body);
  }
  if (!key_.empty()) request.headers.emplace_back("Authorization", "Bearer " + key_);
  request.connect_timeout_ms = 2'000;
  request.total_timeout_ms = 30'000;
  request.max_body = 64 << 20;
  auto response = http::perform(request);
  if (!response) return fail(local_server_failure(response.error()));
  if (response->status < 200 || response->status > 299)
    return fail(friendly_runtime_error(static_cast<std::uint16_t>(response->status), response->body));
  Json parsed = Json::parse(response->body, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return fail(unreadable_reply_text);
  return parsed;
}

Result<std::uint32_t> ServerCounts::slot_context() {
  auto props = exchange("GET", "/props", Json());
  if (!props) return fail(props.error());
  const Json* n_ctx = &(*props)["default_generation_settings"]["n_ctx"];
  if (!n_ctx->is_number_unsigned() || n_ctx->get<std::uint64_t>() == 0) return fail(unreadable_reply_text);
  // Clamped before narrowing: 4294967296 would wrap to 0 in the cast, and gives 4294967295
  // instead.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(n_ctx->get<std::uint64_t>(), UINT32_MAX));
}

Result<std::vector<std::int64_t>> ServerCounts::tokenize(std::string_view text) {
  // As the server reads a prompt: with the model's start token, special markers as tokens.
  auto answer = exchange("POST", "/tokenize", Json{{"content", text}, {"add_special", true}, {"parse_special", true}});
  if (!answer) return fail(answer.error());
  const Json& tokens = (*answer)["tokens"];
  if (!tokens.is_array()) return fail(unreadable_reply_text);
  std::vector<std::int64_t> out;
  out.reserve(tokens.size());
  for (const auto& t : tokens) {
    if (!t.is_number_integer()) return fail(unreadable_reply_text);
    out.push_back(t.get<std::int64_t>());
  }
  return out;
}

Result<std::string> ServerCounts::detokenize(const std::vector<std::int64_t>& tokens) {
  auto answer = exchange("POST", "/detokenize", Json{{"tokens", tokens}});
  if (!answer) return fail(answer.error());
  const Json& content = (*answer)["content"];
  if (!content.is_string()) return fail(unreadable_reply_text);
  return content.get<std::string>();
}

Result<std::uint32_t> ServerCounts::prompt_tokens(const Json& messages, const Json& template_kwargs) {
  Json request{{"messages", messages}};
  if (!template_kwargs.is_null()) request["chat_template_kwargs"] = template_kwargs;
  auto applied = exchange("POST", "/apply-template", request);
  if (!applied) return fail(applied.error());
  const Json& prompt = (*applied)["prompt"];
  if (!prompt.is_string()) return fail(unreadable_reply_text);
  // Goes through tokenize with its flags, so the start token and the template's special markers
  // are part of the count.
  auto tokens = tokenize(prompt.get<std::string>());
  if (!tokens) return fail(tokens.error());
  return static_cast<std::uint32_t>(tokens->size());
}

}  // namespace quorel::chat
