// The running server's own measures, asked over loopback: a slot's context size (/props), the
// tokens of a text (/tokenize), the text of tokens (/detokenize), and the tokens of a whole
// chat request as its template lays it out (/apply-template, then /tokenize). Counts come from
// the model's tokenizer, so sizing never guesses from bytes.
//
// Blocks the calling thread; each exchange is bounded by a few seconds. Failures are worded as
// any failure to talk to the local server (local_server_failure, stream_request.hpp).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace quorel::chat {

// What sizing asks of the server; tests give their own.
class TokenCounter {
 public:
  virtual ~TokenCounter() = default;
  // The tokens of a chat request's "messages" once the model's template lays them out, with
  // the request's "chat_template_kwargs" (null for none): they change the generation prompt.
  virtual Result<std::uint32_t> prompt_tokens(const Json& messages, const Json& template_kwargs) = 0;
  virtual Result<std::vector<std::int64_t>> tokenize(std::string_view text) = 0;
  virtual Result<std::string> detokenize(const std::vector<std::int64_t>& tokens) = 0;
};

class ServerCounts : public TokenCounter {
 public:
  // `base_url`: "http://127.0.0.1:{port}"; `api_key`: the running server's.
  ServerCounts(std::string base_url, std::string api_key);

  // The context of one slot as the server runs it (the training context may cap the setting).
  Result<std::uint32_t> slot_context();
  Result<std::uint32_t> prompt_tokens(const Json& messages, const Json& template_kwargs) override;
  Result<std::vector<std::int64_t>> tokenize(std::string_view text) override;
  Result<std::string> detokenize(const std::vector<std::int64_t>& tokens) override;

 private:
  Result<Json> exchange(const char* method, const char* path, const Json& body);
  std::string base_;
  std::string key_;
};

}  // namespace quorel::chat
