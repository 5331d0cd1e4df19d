#include "chat/sse.hpp"

#include "chat/server_errors.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace quorel::chat {
namespace {

const Json* at_pointer(const Json& doc, const Json::json_pointer& p) {
  if (!doc.contains(p)) return nullptr;
  return &doc.at(p);
}

}  // namespace

std::string LineBuffer::decode(std::string_view bytes) {
  if (text::is_valid_utf8(bytes)) return std::string(bytes);
  return text::utf8_lossy(bytes);
}

StreamLine read_stream_line(std::string_view raw) {
  StreamLine out;
  std::string_view line = text::trim(raw);
  if (line.empty() || line.front() == ':') return out;
  if (line.starts_with("data: ")) line.remove_prefix(6);
  line = text::trim(line);
  if (line == "[DONE]") {
    out.kind = StreamLine::Kind::done;
    return out;
  }
  Json doc = Json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) return out;
  if (auto err = doc.find("error"); err != doc.end() && !err->is_null()) {
    out.kind = StreamLine::Kind::error;
    out.error = no_error_message_text;
    if (err->is_object())
      if (auto msg = err->find("message"); msg != err->end() && msg->is_string()) out.error = msg->get<std::string>();
    return out;
  }
  static const Json::json_pointer finish_at("/choices/0/finish_reason"), stop_at("/choices/0/stop_reason"),
      delta_at("/choices/0/delta/content");
  out.kind = StreamLine::Kind::data;
  const Json* finish = at_pointer(doc, finish_at);
  if (!finish || !finish->is_string()) finish = at_pointer(doc, stop_at);
  if (finish && finish->is_string()) out.finish = finish->get<std::string>();
  if (const Json* delta = at_pointer(doc, delta_at); delta && delta->is_string()) out.delta = delta->get<std::string>();
  return out;
}

FinishFinding finish_finding(std::string_view reason) {
  std::string r = text::ascii_lower(reason);
  if (r == "stop" || r == "eos" || r == "end" || r == "end_turn" || r == "stop_sequence") return FinishFinding::natural_stop;
  if (r == "length" || r == "max_tokens" || r == "max_length") return FinishFinding::truncated;
  return FinishFinding::none;
}

}  // namespace quorel::chat
