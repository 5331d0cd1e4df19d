/*
 * Turns one decoded line of the server's stream into a StreamLine and classes finish reasons.
 * read_stream_line settles blanks, comments and the end marker by text alone, then runs the rest
 * through ChunkReader, whose callbacks follow the nesting on a stack of frames and store the few
 * wanted strings. It then asks, in this order, whether the line was unreadable, an error or data.
 * A full document is built only where a line mentions usage. No state outlives a call to it;
 * partial lines wait in LineBuffer.
 */
#include "chat/sse.hpp"

#include <vector>

#include "chat/server_errors.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace quorel::chat {
namespace {

// Reads one chunk in a single pass without building a document: only the members the turn
// uses are kept ("error", "/choices/0/finish_reason", "/choices/0/stop_reason",
// "/choices/0/delta/content", "/choices/0/delta/reasoning_content"). A member given twice counts by its last value, as a parsed
// document would have it.
class ChunkReader : public nlohmann::json_sax<Json> {
 public:
  // Results, to be read once the parse has succeeded. An unset optional means the member was
  // missing, null or not a string; an empty string from the server is still a value.
  bool not_object = false;
  bool error = false;
  std::optional<std::string> error_message;
  std::optional<std::string> finish, stop, content, reasoning;

  bool null() override { return begin_value(Value::null), true; }
  bool boolean(bool) override { return begin_value(Value::other), true; }
  bool number_integer(number_integer_t) override { return begin_value(Value::other), true; }
  bool number_unsigned(number_unsigned_t) override { return begin_value(Value::other), true; }
  bool number_float(number_float_t, const string_t&) override { return begin_value(Value::other), true; }
  bool binary(binary_t&) override { return begin_value(Value::other), true; }
  bool string(string_t& s) override {
    switch (begin_value(Value::other)) {
      case Slot::error_message: error_message = std::move(s); break;
      case Slot::finish: finish = std::move(s); break;
      case Slot::stop: stop = std::move(s); break;
      case Slot::content: content = std::move(s); break;
      case Slot::reasoning: reasoning = std::move(s); break;
      default: break;
    }
    return true;
  }
  // Ignored objects get a frame too, so that end_object pops the matching one and a "content"
  // nested inside them is not taken for the reply's.
  bool start_object(std::size_t) override {
    Context c = Context::ignored;
    switch (begin_value(Value::object)) {
      case Slot::root: c = Context::root; break;
      case Slot::error_value: c = Context::error_object; break;
      case Slot::choices: c = Context::choices; break;
      case Slot::choice0: c = Context::choice0; break;
      case Slot::delta: c = Context::delta; break;
      default: break;
    }
    frames_.push_back({c, false, 0, {}});
    return true;
  }
  bool start_array(std::size_t) override {
    const bool choices = begin_value(Value::array) == Slot::choices;
    frames_.push_back({choices ? Context::choices : Context::ignored, true, 0, {}});
    return true;
  }
  bool end_object() override { return frames_.pop_back(), true; }
  bool end_array() override { return frames_.pop_back(), true; }
  // Clears at the name, before the value is seen, so a repeat that is null or of another type also
  // wipes the first: after {"content":"a","content":null} in a delta, content is unset.
  bool key(string_t& k) override {
    Frame& f = frames_.back();
    f.key = std::move(k);
    // A later member of the same name replaces what the earlier one gave.
    switch (f.context) {
      case Context::root:
        if (f.key == "error") error = false, error_message.reset();
        if (f.key == "choices") finish.reset(), stop.reset(), content.reset(), reasoning.reset();
        break;
      case Context::error_object:
        if (f.key == "message") error_message.reset();
        break;
      // Choices given as an object with a member "0" are followed like an array's first element,
      // since both answer to the path /choices/0.
      case Context::choices:
        if (f.key == "0") finish.reset(), stop.reset(), content.reset(), reasoning.reset();
        break;
      case Context::choice0:
        if (f.key == "finish_reason") finish.reset();
        if (f.key == "stop_reason") stop.reset();
        if (f.key == "delta") content.reset(), reasoning.reset();
        break;
      case Context::delta:
        if (f.key == "content") content.reset();
        if (f.key == "reasoning_content") reasoning.reset();
        break;
      case Context::ignored: break;
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // Context tells what an open container is, Slot what the value starting inside it is. For
  // {"choices":[{"delta":{"content":"Hi"}}]} the frames are root, choices, choice0 and delta when
  // "Hi" arrives, and its Slot is content.
  enum class Context { root, error_object, choices, choice0, delta, ignored };
  enum class Slot { root, error_value, error_message, choices, choice0, finish, stop, delta, content, reasoning, ignored };
  enum class Value { null, other, object, array };
  struct Frame {
    Context context;
    bool array;
    std::size_t index;  // arrays: the next element's index
    std::string key;    // objects: the member being read
  };

  // Where the value starting now sits. A line whose top value is not an object is no chunk;
  // an "error" that is present and not null makes the line an error, whatever its type.
  Slot begin_value(Value value) {
    if (frames_.empty()) {
      if (value != Value::object) not_object = true;
      return Slot::root;
    }
    Frame& f = frames_.back();
    if (f.array) {
      // The index advances for every element, scalars included: in choices [A, B], A sees 0 and
      // becomes choice0, while B sees 1 and is ignored.
      const bool first = f.index++ == 0;
      return f.context == Context::choices && first ? Slot::choice0 : Slot::ignored;
    }
    switch (f.context) {
      case Context::root:
        if (f.key == "error") {
          error = value != Value::null;
          return Slot::error_value;
        }
        return f.key == "choices" ? Slot::choices : Slot::ignored;
      case Context::error_object: return f.key == "message" ? Slot::error_message : Slot::ignored;
      case Context::choices: return f.key == "0" ? Slot::choice0 : Slot::ignored;
      case Context::choice0:
        if (f.key == "finish_reason") return Slot::finish;
        if (f.key == "stop_reason") return Slot::stop;
        return f.key == "delta" ? Slot::delta : Slot::ignored;
      case Context::delta:
        if (f.key == "content") return Slot::content;
        return f.key == "reasoning_content" ? Slot::reasoning : Slot::ignored;
      case Context::ignored: return Slot::ignored;
    }
    return Slot::ignored;
  }

  std::vector<Frame> frames_;
};

}  // namespace

std::string LineBuffer::decode(std::string_view bytes) {
  if (text::is_valid_utf8(bytes)) return std::string(bytes);
  return text::utf8_lossy(bytes);
}

bool LineBuffer::has_pending_text() const { return !text::trim(text::utf8_lossy(buffer_)).empty(); }

StreamLine read_stream_line(std::string_view raw) {
  StreamLine out;
  std::string_view line = text::trim(raw);
  if (line.empty() || line.front() == ':') return out;
  if (line.starts_with("data: ")) line.remove_prefix(6);
  line = text::trim(line);
  // Has to come before the parse: [DONE] is not valid JSON and would be reported as unreadable.
  if (line == "[DONE]") {
    out.kind = StreamLine::Kind::done;
    return out;
  }
  ChunkReader chunk;
  if (!Json::sax_parse(line, &chunk) || chunk.not_object) {
    out.kind = StreamLine::Kind::unreadable;
    return out;
  }
  if (chunk.error) {
    out.kind = StreamLine::Kind::error;
    out.error = chunk.error_message ? std::move(*chunk.error_message) : std::string(no_error_message_text);
    return out;
  }
  out.kind = StreamLine::Kind::data;
  // stop_reason counts only when finish_reason gave no string: null beside "eos" yields "eos",
  // while an empty finish_reason still wins.
  out.finish = chunk.finish ? std::move(chunk.finish) : std::move(chunk.stop);
  if (chunk.content) out.delta = std::move(*chunk.content);
  if (chunk.reasoning) out.reasoning = std::move(*chunk.reasoning);
  // Only the stream's last chunk carries it: parsed whole, once.
  if (line.find("\"usage\"") != std::string_view::npos) {
    // The search is a cheap filter before this second parse. The word quoted in the reply's text
    // is escaped as \"usage\", whose backslash before the closing quote keeps it from matching.
    Json doc = Json::parse(line, nullptr, /*allow_exceptions=*/false);
    const Json* usage = doc.is_object() && doc.contains("usage") ? &doc["usage"] : nullptr;
    if (usage && usage->is_object() && (*usage)["prompt_tokens"].is_number_unsigned() &&
        (*usage)["completion_tokens"].is_number_unsigned())
      out.usage = TokenUsage{(*usage)["prompt_tokens"].get<std::uint32_t>(), (*usage)["completion_tokens"].get<std::uint32_t>()};
  }
  return out;
}

// Whole words are compared: "Length" is truncated, while "stopped" or an empty reason gives none.
FinishFinding finish_finding(std::string_view reason) {
  std::string r = text::ascii_lower(reason);
  if (r == "stop" || r == "eos" || r == "end" || r == "end_turn" || r == "stop_sequence") return FinishFinding::natural_stop;
  if (r == "length" || r == "max_tokens" || r == "max_length") return FinishFinding::truncated;
  return FinishFinding::none;
}

}  // namespace quorel::chat
