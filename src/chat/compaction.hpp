// Conversation compaction: the messages since the last summary (or before an anchor) are
// summarised by the model in one request and stored as a "summary" message.
//
// Flags (as app/controls.hpp says): claims CompactControl.busy, shared with the fact proposal,
// and releases it before "chat:compacted" is sent; CompactControl.cancel (stop_generation or the
// exit) is cleared on the claim, then ends the wait for a model start or the request within
// about 100 ms, and nothing is stored: the call fails with "compactage impossible (requête
// annulée)". GenerationControl is not looked at.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "app/controls.hpp"
#include "app/emitter.hpp"
#include "chat/completion.hpp"
#include "chat/server_counts.hpp"
#include "db/records.hpp"
#include "util/result.hpp"

namespace quorel {
class Db;
class RuntimeState;
}  // namespace quorel

namespace quorel::chat {

// Answers the stored summary and sends "chat:compacted". The request fails after
// `silence_limit` without a byte from the server (tests shorten it).
Result<Message> compact_conversation(Db& db, RuntimeState& runtime, CompactControl& control, Emitter& events,
                                     const std::string& conversation_id, const std::optional<std::string>& anchor_id,
                                     std::chrono::milliseconds silence_limit = stream_silence_limit);
Result<Message> compact_conversation_inner(Db& db, RuntimeState& runtime, const std::string& conversation_id,
                                           const std::optional<std::string>& anchor_id, const CompletionWait& wait);

// The transcript of the messages kept for a summary (user and assistant, non-blank), oldest
// first, as much as the server's slot holds beside the prompt's template and the answer's
// room, counted in the model's tokens; `left_out` is the index of the first kept message that
// did not fit, if any. A first message too long on its own is cut to fit (and counts as covered).
struct CompactionTranscript {
  std::string text;
  std::optional<std::size_t> left_out;
};
Result<CompactionTranscript> build_compaction_transcript(const std::vector<const Message*>& kept, bool english,
                                                         TokenCounter& counter, std::uint32_t slot_context);

// The summary request's one user message.
std::string summary_prompt(std::string_view transcript, bool english);

// The model's summary of a transcript (the language's template), trimmed and not blank.
Result<std::string> summarize_transcript(RuntimeState& runtime, const std::string& transcript, bool english,
                                         const CompletionWait& wait);

}  // namespace quorel::chat
