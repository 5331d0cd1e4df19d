/*
 * Turns the page's untrusted JSON into typed values and writes the answers back as JSON text. A
 * message first passes through read_bridge_message, which checks its envelope and leaves the
 * contents of its arguments unchecked; the reader for the particular service then checks those.
 * The small helpers treat null as absent and report a wrong type by their return value, which the
 * readers turn into an error result.
 */
#include "app/bridge_message.hpp"

#include <format>
#include <optional>

#include "util/json_keys.hpp"

namespace quorel {
namespace {

std::string type_text(std::string_view key, std::string_view service, std::string_view expected) {
  return std::format("invalid args `{}` for service `{}`: expected {}", key, service, expected);
}

// A member, or nullptr when absent or null.
const Json* member(const Json& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

// Reads an optional string member into `out`; false when present with another type.
bool read_string(const Json& object, std::string_view key, std::string& out) {
  const Json* value = member(object, key);
  // An absent member leaves `out` as it was, so the caller's initial value serves as the default.
  if (!value) return true;
  if (!value->is_string()) return false;
  out = value->get<std::string>();
  return true;
}

bool read_bool(const Json& object, std::string_view key, bool& out) {
  const Json* value = member(object, key);
  if (!value) return true;
  // There is no coercion: 1 or "true" is refused.
  if (!value->is_boolean()) return false;
  out = value->get<bool>();
  return true;
}

// One bad extension rejects the whole filter, while an empty object passes with no name and no
// extensions.
std::optional<DialogFilter> read_filter(const Json& f) {
  if (!f.is_object()) return std::nullopt;
  DialogFilter filter;
  if (!read_string(f, "name", filter.name)) return std::nullopt;
  if (const Json* extensions = member(f, "extensions")) {
    if (!extensions->is_array()) return std::nullopt;
    for (const Json& ext : *extensions) {
      if (!ext.is_string()) return std::nullopt;
      filter.extensions.push_back(ext.get<std::string>());
    }
  }
  return filter;
}

}  // namespace

Result<BridgeMessage> read_bridge_message(std::string_view text) {
  // Depth is measured on the raw text before parsing, so a text nested deeper than the limit is
  // never built into a value.
  if (!json_nests_within(text, bridge_max_depth)) return fail(invalid_message_text);
  WatchedJson parsed = parse_json_watching_duplicates(text);
  if (!parsed.value.is_object()) return fail(invalid_message_text);
  Json& message = parsed.value;
  const Json* kind = member(message, "kind");
  if (!kind || !kind->is_string()) return fail(invalid_message_text);

  BridgeMessage out;
  // Left unset here because both accepted kinds assign it and any other kind returns before it is
  // read.
  const char* name_key;
  if (*kind == "invoke") {
    out.kind = BridgeMessage::Kind::invoke;
    name_key = "cmd";
  } else if (*kind == "service") {
    out.kind = BridgeMessage::Kind::service;
    name_key = "name";
  } else {
    return fail(invalid_message_text);
  }
  const Json* name = member(message, name_key);
  if (!name || !name->is_string()) return fail(invalid_message_text);
  out.name = name->get<std::string>();

  // Looked up directly rather than through member(), whose const pointer would turn the move below
  // into a copy.
  auto args = message.find("args");
  if (args != message.end() && !args->is_null()) {
    if (!args->is_object()) return fail(invalid_message_text);
    out.args = std::move(*args);  // moved, never copied: a copy recurses
  }
  if (const Json* call = member(message, "call")) {
    if (!call->is_string()) return fail(invalid_message_text);
    const auto& text = call->get_ref<const std::string&>();
    // The size counts bytes: 64 pass, while 65 or an empty string are refused.
    if (text.empty() || text.size() > bridge_max_call_size) return fail(invalid_message_text);
    out.call = text;
  }
  out.duplicate = std::move(parsed.duplicate);
  return out;
}

Result<DialogOptions> read_dialog_options(const Json& args) {
  constexpr std::string_view service = "dialog.open";
  DialogOptions options;
  // Arguments that are not an object give the default options instead of an error, unlike the
  // clipboard and emit readers.
  if (!args.is_object()) return options;
  if (!read_string(args, "title", options.title)) return fail(type_text("title", service, "a string"));
  if (!read_bool(args, "directory", options.directory)) return fail(type_text("directory", service, "a boolean"));
  if (!read_bool(args, "multiple", options.multiple)) return fail(type_text("multiple", service, "a boolean"));
  if (const Json* filters = member(args, "filters")) {
    constexpr std::string_view expected = "a sequence of {name: string, extensions: [string]}";
    if (!filters->is_array()) return fail(type_text("filters", service, expected));
    for (const Json& f : *filters) {
      auto filter = read_filter(f);
      if (!filter) return fail(type_text("filters", service, expected));
      options.filters.push_back(std::move(*filter));
    }
  }
  return options;
}

Result<std::string> read_clipboard_text(const Json& args) {
  // Missing, null and non-object arguments all end in the same error; an empty string is accepted.
  const Json* text = args.is_object() ? member(args, "text") : nullptr;
  if (!text || !text->is_string()) return fail(type_text("text", "clipboard.writeText", "a string"));
  return text->get<std::string>();
}

// Takes the arguments by value so that the payload can be moved out of them.
Result<EmitRequest> read_emit_request(Json args) {
  const Json* event = args.is_object() ? member(args, "event") : nullptr;
  if (!event || !event->is_string()) return fail(type_text("event", "automation.emit", "a string"));
  EmitRequest out{event->get<std::string>(), Json()};
  // An absent payload stays null, just like an explicit null.
  if (auto payload = args.find("payload"); payload != args.end()) out.payload = std::move(*payload);
  return out;
}

std::string reply_text(const Result<Answer>& result) {
  // Dumping the error as JSON escapes any quotes or control characters in its text.
  if (!result) return dump_compact(Json{{"error", result.error()}});
  // The envelope is written by hand around the value's own text: a value of 5 gives {"ok":5}.
  std::string out = "{\"ok\":";
  result->write_to(out);
  out.push_back('}');
  return out;
}

}  // namespace quorel
