// Project memory facts proposed by the model from the project's recent messages. Nothing is
// stored: the page saves the facts the user keeps.
//
// Flags (as app/controls.hpp says): claims CompactControl.busy, shared with compaction; refused
// while a chat turn runs (a read of GenerationControl.busy, nothing claimed). CompactControl.cancel
// (stop_generation or the exit) is cleared on the claim, then ends the wait for a model start or
// the request within about 100 ms: the call fails with "proposition impossible (requête
// annulée)" and proposes nothing.
#pragma once
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/controls.hpp"
#include "chat/completion.hpp"
#include "util/result.hpp"

namespace quorel {
class Db;
class RuntimeState;
}  // namespace quorel

namespace quorel::chat {

inline constexpr std::size_t max_facts = 5;
inline constexpr std::size_t max_fact_chars = 280;
inline constexpr std::size_t facts_transcript_bytes = 12'000;

// The request fails after `silence_limit` without a byte from the server (tests shorten it).
Result<std::vector<std::string>> propose_project_memories(Db& db, RuntimeState& runtime,
                                                          const GenerationControl& generation,
                                                          CompactControl& control, std::string_view project_id,
                                                          std::chrono::milliseconds silence_limit = stream_silence_limit);
Result<std::vector<std::string>> propose_project_memories_inner(Db& db, RuntimeState& runtime,
                                                                const std::string& project_id,
                                                                const CompletionWait& wait);

// The model's answer for a transcript and the facts already remembered: a JSON object
// {"facts": [...]} that the request's schema holds the model to. An answer that the model did
// not end itself (its length limit) fails with completion_unfinished_text.
Result<std::string> extract_memory_facts(RuntimeState& runtime, const std::string& transcript,
                                         const std::string& known_facts, bool english, const CompletionWait& wait);

// Up to 5 new facts from the answer's list, in its order: each as the text it reads as (its
// Markdown marks gone), labels and "L'utilisateur " removed, cut to 280 characters, never a
// known key twice. A text without a letter or digit is no fact. An answer that is not the
// schema's object fails with unreadable_reply_text.
Result<std::vector<std::string>> parse_memory_facts(std::string_view answer, const std::set<std::string>& known_keys);

// White space collapsed, Unicode lower case: what makes two facts the same.
std::string normalize_fact_key(std::string_view text);

}  // namespace quorel::chat
