// Conversation transcripts sent to the model by compaction and fact proposal: stored user
// messages read back as text, one labelled entry per message, summary dates. Pure.
#pragma once
#include <string>
#include <string_view>

namespace quorel::chat {

// A stored user message as text: an attach envelope becomes "[Fichiers : a, b]\n" and its
// body; anything else comes back unchanged.
std::string strip_attach_envelope(std::string_view text);

// "{label} :\n{text}\n\n"; labels "Assistant", and "User" or "Utilisateur".
std::string transcript_entry(std::string_view role, std::string_view text, bool english);

// One millisecond before an RFC 3339 time, at its own offset; now (UTC) when it does not parse.
std::string just_before_rfc3339(std::string_view timestamp);

}  // namespace quorel::chat
