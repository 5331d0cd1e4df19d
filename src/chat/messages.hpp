// A chat turn's messages: reading them from the page's arguments, preparing them for the
// server (roles, history cut, one system message, the standing instructions), and the request
// messages of each pass. Pure functions; no store, setting or network. How much history fits
// is counted in the model's tokens per pass (context_fit.hpp).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace quorel::chat {

struct ChatMessageInput {
  std::string role;
  std::string content;
  bool operator==(const ChatMessageInput&) const = default;
};

// Each element is {"role": s, "content": s} (other members ignored) or [role, content].
// The error is the reader's message, for the shell's argument error.
Result<std::vector<ChatMessageInput>> read_chat_messages(const Json& value);

inline constexpr const char* no_message_text = "aucun message à envoyer";
inline constexpr const char* message_too_long_text = "un message est trop long. Réduisez la pièce jointe ou le contexte.";

// Roles normalised and filtered, a user message kept. The last user message is refused over
// 400,000 characters; an earlier message over them is left out.
Result<std::vector<ChatMessageInput>> sanitize_messages(std::vector<ChatMessageInput> messages);
// The last `limit` messages, keeping a leading system message in front.
std::vector<ChatMessageInput> trim_messages(std::vector<ChatMessageInput> messages, std::uint32_t limit);
// One system message first (all of them joined), no assistant message at either end.
std::vector<ChatMessageInput> gather_system_message(std::vector<ChatMessageInput> messages);
// The same, and no two neighbours with one role: each joined to the one before.
std::vector<ChatMessageInput> enforce_role_alternation(std::vector<ChatMessageInput> messages);
// The instruction appended once to the system message (inserted when there is none).
std::vector<ChatMessageInput> apply_reply_style_hint(std::vector<ChatMessageInput> messages,
                                                     std::string_view instruction);
// A turn's messages as the page sent them, ready for each pass to size: sanitized, cut to the
// last `history_limit`, one system message first with the three standing instructions. Two
// neighbours with one role (a question that got no reply, then the new one) stay apart, so the
// pass can leave out the older one whole before the roles are merged (context_fit.hpp).
Result<std::vector<ChatMessageInput>> prepare_messages(std::vector<ChatMessageInput> messages,
                                                       std::uint32_t history_limit, std::string_view reply_style,
                                                       bool english);

// The standing instructions of a turn.
std::string_view reply_length_instruction(std::string_view reply_style, bool english);
std::string_view reply_language_instruction(bool english);
std::string_view no_decoration_instruction(bool english);

// The request's "messages": the images as parts of the last user message, and, when it is not
// blank, the unfinished reply as written, last, as the assistant's message the server continues.
Json build_api_messages(const std::vector<ChatMessageInput>& messages, std::string_view partial,
                        const std::vector<std::string>& images);

}  // namespace quorel::chat
