// The one non-streamed chat-completion request of compaction and fact proposal: one user
// message, 700 tokens at temperature 0.2, 5 s to connect and 180 s in all, no retry.
#pragma once
#include <string>
#include <string_view>

#include "util/json.hpp"
#include "util/result.hpp"

namespace quorel {
class RuntimeState;
}

namespace quorel::chat {

// The decoded answer, or: the base address's text, the HTTP client's text, the server's
// refusal worded by friendly_runtime_error, or its "error" member worded by
// friendly_compute_error.
Result<Json> request_completion(RuntimeState& runtime, std::string_view prompt);

// The answer's text: the message content (a string, or the parts' texts joined by line
// feeds), else "/choices/0/text"; trimmed; empty when there is none.
std::string completion_text(const Json& answer);

}  // namespace quorel::chat
