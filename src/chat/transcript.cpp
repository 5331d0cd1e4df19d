/*
 * Turns stored messages into plain transcript text. An envelope is the first marker, JSON
 * metadata, the second marker, then plain text; a string "body" in the metadata wins, otherwise
 * the trimmed text after the second marker is used.
 */
#include "chat/transcript.hpp"

#include <chrono>
#include <format>

#include "util/json.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace quorel::chat {
namespace {

constexpr std::string_view attach_marker = "<!--quorel:attach:v1-->";
constexpr std::string_view llm_marker = "<!--quorel:llm-->";

}  // namespace

std::string strip_attach_envelope(std::string_view text) {
  if (text.size() < attach_marker.size() || !text.starts_with(attach_marker)) return std::string(text);
  auto llm = text.find(llm_marker);
  if (llm == std::string_view::npos) return std::string(text);
  // The markers share no tail, so the second one always lies after the first.
  std::string_view meta = text::trim(text.substr(attach_marker.size(), llm - attach_marker.size()));
  // With exceptions off, malformed metadata gives a discarded value, which is not an object, so
  // control falls through to the last return.
  Json doc = Json::parse(meta, nullptr, /*allow_exceptions=*/false);
  if (doc.is_object() && doc.contains("body") && doc["body"].is_string()) {
    std::string names;
    if (auto files = doc.find("files"); files != doc.end() && files->is_array()) {
      bool first = true;
      for (const auto& f : *files) {
        // Skipped entries leave `first` alone, so an unusable leading entry causes no stray comma.
        if (!f.is_object() || !f.contains("name") || !f["name"].is_string()) continue;
        if (!first) names += ", ";
        names += f["name"].get<std::string>();
        first = false;
      }
    }
    std::string body = doc["body"].get<std::string>();
    if (names.empty()) return body;
    return std::format("[Fichiers : {}]\n{}", names, body);
  }
  return std::string(text::trim(text.substr(llm + llm_marker.size())));
}

std::string transcript_entry(std::string_view role, std::string_view text, bool english) {
  // Any role other than exactly "user" is labelled Assistant.
  std::string_view label = role == "user" ? (english ? "User" : "Utilisateur") : "Assistant";
  return std::format("{} :\n{}\n\n", label, text);
}

std::string just_before_rfc3339(std::string_view timestamp) {
  auto parsed = parse_rfc3339(timestamp);
  if (!parsed) return now_rfc3339();
  // The step can cross a day: 00:00:00.000 becomes 23:59:59.999 of the day before.
  return format_rfc3339(parsed->at - std::chrono::milliseconds(1), parsed->offset_minutes);
}

}  // namespace quorel::chat
