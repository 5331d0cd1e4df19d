/*
 * Turns the page's message list into what the server is sent. read_chat_messages checks the JSON's
 * shape; prepare_messages then filters the roles, cuts the history, gathers the system messages
 * and adds the standing instructions, in that order. Each step takes the list by value and returns
 * a new or changed one, so no state is shared between them. enforce_role_alternation is not part
 * of that chain and stays a separate step for the caller, while build_api_messages writes the
 * final JSON with images and an unfinished reply.
 */
#include "chat/messages.hpp"

#include <algorithm>
#include <format>
#include <optional>

#include "util/text.hpp"

namespace quorel::chat {
namespace {

bool is_blank(std::string_view s) { return text::trim(s).empty(); }

// A UTF-8 text never has more characters than bytes, so the cheap size test spares most texts the
// count. 300,000 "é" take 600,000 bytes, go on to the count, and are within the cap.
bool over_cap(const std::string& content) {
  return content.size() > 400'000 && text::count_chars(content) > 400'000;
}

const char* json_kind(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::string: return "a string";
    case Json::value_t::array: return "a sequence";
    case Json::value_t::object: return "a map";
    // Signed, unsigned and floating numbers are separate kinds in the JSON library; all three end
    // here.
    default: return "a number";
  }
}

Result<ChatMessageInput> read_one(const Json& item) {
  if (item.is_array()) {
    if (item.size() != 2)
      return fail(std::format("invalid length {}, expected struct ChatMessageInput with 2 elements", item.size()));
    // The error names the first element that is not a string: ["user", null] gives "invalid type:
    // null, expected a string".
    if (!item[0].is_string() || !item[1].is_string())
      return fail(std::format("invalid type: {}, expected a string", json_kind(item[0].is_string() ? item[1] : item[0])));
    return ChatMessageInput{item[0].get<std::string>(), item[1].get<std::string>()};
  }
  if (!item.is_object()) return fail(std::format("invalid type: {}, expected struct ChatMessageInput", json_kind(item)));
  ChatMessageInput out;
  // Role is checked first, so an object with neither member is reported as missing `role`. The
  // first letter picks the destination below, so another field would need its own case.
  for (const char* field : {"role", "content"}) {
    auto it = item.find(field);
    if (it == item.end()) return fail(std::format("missing field `{}`", field));
    if (!it->is_string()) return fail(std::format("invalid type: {}, expected a string", json_kind(*it)));
    (field[0] == 'r' ? out.role : out.content) = it->get<std::string>();
  }
  return out;
}

}  // namespace

Result<std::vector<ChatMessageInput>> read_chat_messages(const Json& value) {
  if (!value.is_array()) return fail(std::format("invalid type: {}, expected a sequence", json_kind(value)));
  std::vector<ChatMessageInput> out;
  out.reserve(value.size());
  for (const auto& item : value) {
    auto one = read_one(item);
    // One bad element fails the whole list; nothing read before it is returned.
    if (!one) return fail(one.error());
    out.push_back(std::move(*one));
  }
  return out;
}

Result<std::vector<ChatMessageInput>> sanitize_messages(std::vector<ChatMessageInput> messages) {
  std::vector<ChatMessageInput> kept;
  kept.reserve(messages.size());
  for (auto& m : messages) {
    std::string role = text::ascii_lower(text::trim(m.role));
    // A blank assistant message is dropped, but a blank user or system message stays. Any other
    // role, such as "tool", is left out without an error.
    bool keep = role == "user" || role == "system" || (role == "assistant" && !is_blank(m.content));
    if (keep) kept.push_back({std::move(role), std::move(m.content)});
  }
  // Searched from the end, then turned into a forward index: with three messages and the user's in
  // the middle, rend() - newest is 2, so newest_at is 1.
  auto newest = std::find_if(kept.rbegin(), kept.rend(), [](const auto& m) { return m.role == "user"; });
  if (newest == kept.rend()) return fail(no_message_text);
  if (over_cap(newest->content)) return fail(message_too_long_text);
  // An earlier message over the cap is left out: refusing it would refuse every later message
  // of its conversation.
  const std::size_t newest_at = static_cast<std::size_t>(kept.rend() - newest) - 1;
  std::vector<ChatMessageInput> out;
  out.reserve(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i)
    if (i == newest_at || !over_cap(kept[i].content)) out.push_back(std::move(kept[i]));
  return out;
}

std::vector<ChatMessageInput> trim_messages(std::vector<ChatMessageInput> messages, std::uint32_t limit) {
  if (messages.size() <= limit) return messages;
  std::vector<ChatMessageInput> out;
  std::size_t rest_begin = 0;
  if (messages.front().role == "system") {
    out.push_back(std::move(messages.front()));
    rest_begin = 1;
  }
  std::size_t rest = messages.size() - rest_begin;
  // The leading system message does not count towards the limit. With it, ten others and a limit
  // of 4, from is 11 - 4 = 7, and five messages come out; with only four others, from is 1 and all
  // stay.
  std::size_t from = rest > limit ? messages.size() - limit : rest_begin;
  for (std::size_t i = from; i < messages.size(); ++i) out.push_back(std::move(messages[i]));
  return out;
}

std::vector<ChatMessageInput> gather_system_message(std::vector<ChatMessageInput> messages) {
  std::optional<ChatMessageInput> system;
  std::vector<ChatMessageInput> rest;
  for (auto& m : messages) {
    if (m.role != "system") {
      rest.push_back(std::move(m));
    } else if (!system) {
      // The first system message is the base, and later ones are joined to it in order, wherever
      // they stood in the conversation.
      system = std::move(m);
    } else {
      system->content += "\n\n";
      system->content += m.content;
    }
  }
  std::size_t front = 0;
  while (front < rest.size() && rest[front].role == "assistant") ++front;
  // The test against front ends the scan when there are only assistant messages; the range is then
  // empty. For assistant, user, assistant, front is 1 and back is 2, which leaves the user's
  // message.
  std::size_t back = rest.size();
  while (back > front && rest[back - 1].role == "assistant") --back;
  std::vector<ChatMessageInput> result;
  result.reserve(back - front + 1);
  if (system && !is_blank(system->content)) result.push_back(std::move(*system));
  for (std::size_t i = front; i < back; ++i) result.push_back(std::move(rest[i]));
  return result;
}

std::vector<ChatMessageInput> enforce_role_alternation(std::vector<ChatMessageInput> messages) {
  std::vector<ChatMessageInput> out;
  for (auto& m : gather_system_message(std::move(messages))) {
    // Only one system message is left after gathering, so joins happen between user or assistant
    // messages. "A" then " B " gives "A", a "---" line and "B": the later text is trimmed, the
    // first is kept as it was.
    if (!out.empty() && out.back().role == m.role) {
      out.back().content += "\n\n---\n\n";
      out.back().content += text::trim(m.content);
      continue;
    }
    out.push_back(std::move(m));
  }
  return out;
}

std::vector<ChatMessageInput> apply_reply_style_hint(std::vector<ChatMessageInput> messages,
                                                     std::string_view instruction) {
  std::string_view hint = text::trim(instruction);
  if (hint.empty()) return messages;
  auto system = std::find_if(messages.begin(), messages.end(), [](const auto& m) { return m.role == "system"; });
  if (system == messages.end()) {
    messages.insert(messages.begin(), ChatMessageInput{"system", std::string(hint)});
    return messages;
  }
  // Found anywhere in the message, the instruction counts as present, so applying it again to the
  // same list does not make the text grow.
  if (system->content.find(hint) != std::string::npos) return messages;
  if (is_blank(system->content)) {
    system->content = hint;
  } else {
    system->content += "\n\n";
    system->content += hint;
  }
  return messages;
}

Result<std::vector<ChatMessageInput>> prepare_messages(std::vector<ChatMessageInput> messages,
                                                       std::uint32_t history_limit, std::string_view reply_style,
                                                       bool english) {
  auto sanitized = sanitize_messages(std::move(messages));
  if (!sanitized) return fail(sanitized.error());
  // The cut comes before the gathering, so a system message that is neither first nor among the
  // last ones is lost, not joined.
  auto prepared = gather_system_message(trim_messages(std::move(*sanitized), history_limit));
  prepared = apply_reply_style_hint(std::move(prepared), reply_length_instruction(reply_style, english));
  prepared = apply_reply_style_hint(std::move(prepared), reply_language_instruction(english));
  prepared = apply_reply_style_hint(std::move(prepared), no_decoration_instruction(english));
  // sanitize_messages found a user message, but the cut may have removed it: for user, assistant,
  // assistant and a limit of 2, only assistant messages remain, and gathering drops them too.
  if (std::none_of(prepared.begin(), prepared.end(), [](const auto& m) { return m.role == "user"; }))
    return fail(no_message_text);
  return prepared;
}

// A style other than "rich" or "short", an empty one included, gets the balanced text.
// apply_reply_style_hint looks for this exact wording, so a system message that holds an older
// wording would get the new one as well.
std::string_view reply_length_instruction(std::string_view reply_style, bool english) {
  if (reply_style == "rich")
    return english ? "Adapt length to the question: answer fully and with structure, with useful detail, without "
                     "padding."
                   : "Adaptez la longueur à la question : répondez de façon complète et structurée, avec le détail "
                     "utile, sans remplir inutilement.";
  if (reply_style == "short")
    return english ? "Adapt length to the question: be concise, stick to the essentials, expand only when needed."
                   : "Adaptez la longueur à la question : soyez concis, allez à l'essentiel, développez seulement si "
                     "c'est nécessaire.";
  return english ? "Adapt length to the question: answer clearly and proportionately, neither too short nor too long."
                 : "Adaptez la longueur à la question : répondez clairement, de façon proportionnée, ni trop courte ni "
                   "trop longue.";
}

std::string_view reply_language_instruction(bool english) {
  return english ? "Always reply in English unless the user clearly asks for another language."
                 : "Répondez toujours en français, sauf si l'utilisateur demande clairement une autre langue.";
}

std::string_view no_decoration_instruction(bool english) {
  return english ? "Strict rule: do not use any emoji, pictogram, or decorative symbol in your reply. Text only."
                 : "Règle stricte : n'utilisez aucun emoji, pictogramme ni symbole décoratif dans votre réponse. Texte "
                   "uniquement.";
}

Json build_api_messages(const std::vector<ChatMessageInput>& messages, std::string_view partial,
                        const std::vector<std::string>& images) {
  Json out = Json::array();
  for (const auto& m : messages) out.push_back(Json{{"role", m.role}, {"content", m.content}});
  if (!images.empty()) {
    // Goes backwards and stops at the first user message met, so the images join the latest
    // question. With no user message in the list they are left out.
    for (auto it = out.rbegin(); it != out.rend(); ++it) {
      if ((*it)["role"] != "user") continue;
      Json parts = Json::array();
      // The text is copied into the first part before the content is replaced by the array, so
      // this must come before the assignment below.
      parts.push_back(Json{{"type", "text"}, {"text", (*it)["content"]}});
      for (const auto& url : images) parts.push_back(Json{{"type", "image_url"}, {"image_url", {{"url", url}}}});
      (*it)["content"] = std::move(parts);
      break;
    }
  }
  // Last, as written: the server goes on with this message itself.
  if (!text::trim(partial).empty()) out.push_back(Json{{"role", "assistant"}, {"content", partial}});
  return out;
}

}  // namespace quorel::chat
