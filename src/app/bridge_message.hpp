// The page's messages to the shell, read with type checks: a JSON text
// {"kind": "invoke"|"service", "cmd"|"name": text, "args": object, "call": text}, nested at
// most `bridge_max_depth` deep. A message or a service argument of the wrong shape is an error
// value, never an exception, so nothing the page sends can end the process.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_answer.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace quorel {

inline constexpr std::size_t bridge_max_depth = 512;
inline constexpr std::size_t bridge_max_call_size = 64;
inline constexpr const char* invalid_message_text = "message invalide";

struct BridgeMessage {
  enum class Kind { invoke, service };
  Kind kind = Kind::invoke;
  std::string name;  // the command or the service
  Json args = Json::object();
  // The bridge's number for the call, which its answer carries back; absent from a message
  // that a script of the page sends by itself.
  std::optional<std::string> call;
  // The member names down to the first key given twice, that key last (the parse keeps the
  // last value; a caller that must refuse repeats looks here).
  std::optional<std::vector<std::string>> duplicate;
};

// "message invalide" for anything but a well-formed message. `args` may be absent or null
// (an empty object); any other non-object is refused.
Result<BridgeMessage> read_bridge_message(std::string_view text);

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct DialogOptions {
  std::string title;
  bool directory = false;
  bool multiple = false;
  std::vector<DialogFilter> filters;
};

// The arguments of the shell services. Absent or null members take their defaults; a member
// of the wrong type fails with "invalid args `{}` for service `{}`: expected {}".
Result<DialogOptions> read_dialog_options(const Json& args);
Result<std::string> read_clipboard_text(const Json& args);  // "text", required

// The answer to one page message as the bridge script reads it: {"ok": value} or
// {"error": text}. The value is written in place, never copied into an envelope object first
// (a long conversation's messages are a megabyte of JSON).
std::string reply_text(const Result<Answer>& result);

struct EmitRequest {
  std::string event;
  Json payload;
};
Result<EmitRequest> read_emit_request(Json args);  // "event" required, "payload" any value

}  // namespace quorel
