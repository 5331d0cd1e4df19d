/*
 * Turns a stretch of a conversation into one stored summary message. compact_conversation claims
 * the busy flag and calls compact_conversation_inner, which makes sure the model server runs,
 * picks the messages to cover, and has build_compaction_transcript fit them to the server's slot
 * by counting tokens. summarize_transcript then sends that text, and the answer is stored ahead of
 * the first message it does not cover. The server must be up before the slot size or a token count
 * can be asked for, and no message is stored before the last step.
 */
#include "chat/compaction.hpp"

#include <algorithm>
#include <format>

#include "chat/completion.hpp"
#include "chat/context_fit.hpp"
#include "chat/server_counts.hpp"
#include "chat/thinking.hpp"
#include "chat/transcript.hpp"
#include "chat/turn_settings.hpp"
#include "db/db.hpp"
#include "runtime/runtime_state.hpp"
#include "settings/settings.hpp"
#include "util/text.hpp"

namespace quorel::chat {
namespace {

constexpr const char* too_few_text = "pas assez de messages à compacter";
constexpr const char* anchor_missing_text = "message d'ancrage introuvable";

bool is_blank(std::string_view s) { return text::trim(s).empty(); }

std::string impossible(std::string_view why) { return std::format("compactage impossible ({})", why); }

// French unless the interface is English; unreadable settings mean French.
bool interface_is_english(Db& db) {
  auto loaded = settings::load(db);
  return loaded && is_english(loaded->ui_lang);
}

}  // namespace

std::string summary_prompt(std::string_view transcript, bool english) {
  return english ? std::format("Summarize the following conversation in English, densely and faithfully (facts, decisions, "
                               "constraints, mentioned files). Maximum 350 words. No introduction or conclusion. Plain "
                               "text.\n\n---\n\n{}",
                               transcript)
                 : std::format("Résume la conversation suivante en français, de façon dense et fidèle (faits, décisions, "
                               "contraintes, fichiers mentionnés). Maximum 350 mots. Pas d'introduction ni de conclusion. "
                               "Texte brut.\n\n---\n\n{}",
                               transcript);
}

Result<CompactionTranscript> build_compaction_transcript(const std::vector<const Message*>& kept, bool english,
                                                         TokenCounter& counter, std::uint32_t slot_context) {
  // Built with the same summary_prompt that summarize_transcript sends, so the text counted here
  // is the text the model gets.
  auto request = [&](std::string_view transcript) {
    return Json::array({Json{{"content", summary_prompt(transcript, english)}, {"role", "user"}}});
  };
  // An empty transcript gives the cost of the instructions and the template alone.
  auto frame = counter.prompt_tokens(request(""), template_kwargs(completion_thinking));
  if (!frame) return fail(frame.error());
  const std::uint64_t reserved = std::uint64_t{*frame} + completion_max_tokens + context_margin;
  // The values are unsigned: with a slot of 4096 and 5000 reserved, a bare subtraction would wrap
  // to a huge room instead of 0.
  const std::uint64_t room = slot_context > reserved ? slot_context - reserved : 0;

  CompactionTranscript out;
  std::vector<std::size_t> ends;  // the transcript's length after each entry
  std::uint64_t used = 0;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const Message& m = *kept[i];
    std::string body = m.role == "user" ? strip_attach_envelope(m.content) : m.content;
    std::string_view said = text::trim(body);
    std::string entry = transcript_entry(m.role, said, english);
    auto tokens = counter.tokenize(entry);
    if (!tokens) return fail(tokens.error());
    // An oversized first message is cut to fit: a summary of nothing would stand before it,
    // and every later compaction would find the same message first again.
    if (i == 0 && tokens->size() > room) {
      auto label = counter.tokenize(transcript_entry(m.role, "", english));
      if (!label) return fail(label.error());
      auto said_tokens = counter.tokenize(said);
      if (!said_tokens) return fail(said_tokens.error());
      // With a room of 1000, a label of 6 and a text of 3000 tokens, 994 are kept. A label that
      // fills the room leaves 0, again without wrapping.
      const std::size_t keep = room > label->size() ? std::min<std::size_t>(room - label->size(), said_tokens->size()) : 0;
      auto cut = counter.detokenize({said_tokens->begin(), said_tokens->begin() + static_cast<std::ptrdiff_t>(keep)});
      if (!cut) return fail(cut.error());
      // A token of raw bytes may end inside a character: that character goes.
      for (int i = 0; i < 3 && !text::is_valid_utf8(*cut); ++i) cut->pop_back();
      entry = transcript_entry(m.role, text::trim(*cut), english);
      // The count is set by arithmetic, not by counting the cut entry again. It cannot exceed
      // room, so the test below accepts the first message.
      tokens->resize(std::min(room, std::uint64_t{label->size() + keep}));
    }
    // Stops at the first message that does not fit, even if a later, shorter one would, so the
    // transcript has no gap.
    if (used + tokens->size() > room) {
      out.left_out = i;
      break;
    }
    used += tokens->size();
    out.text += entry;
    ends.push_back(out.text.size());
  }
  // Counted apart, entries may join into other tokens: the whole request has the last word.
  for (;;) {
    auto whole = counter.prompt_tokens(request(out.text), template_kwargs(completion_thinking));
    if (!whole) return fail(whole.error());
    if (std::uint64_t{*whole} + completion_max_tokens + context_margin <= slot_context || ends.size() <= 1) return out;
    // At least two entries are present here, so back() is valid after the pop. With ends of 120,
    // 260 and 400, the text shrinks to 260 bytes and left_out becomes 2, the index of the entry
    // just dropped.
    ends.pop_back();
    out.text.resize(ends.back());
    out.left_out = ends.size();
  }
}

Result<std::string> summarize_transcript(RuntimeState& runtime, const std::string& transcript, bool english,
                                         const CompletionWait& wait) {
  auto summary = request_completion(runtime, summary_prompt(transcript, english), wait);
  if (!summary) return fail(summary.error());
  if (summary->empty()) return fail("résumé vide");
  return summary;
}

Result<Message> compact_conversation_inner(Db& db, RuntimeState& runtime, const std::string& conversation_id,
                                           const std::optional<std::string>& anchor_id, const CompletionWait& wait) {
  if (auto healthy = runtime.ensure_healthy(wait.stop); !healthy)
    return fail(wait.stopped() ? impossible(completion_stopped_text) : healthy.error());
  auto listed = db.list_messages(conversation_id);
  if (!listed) return fail(listed.error());
  const std::vector<Message>& messages = *listed;
  if (messages.empty()) return fail(anchor_id ? anchor_missing_text : too_few_text);

  // Covering starts after the last summary: in user, assistant, summary, user, assistant it starts
  // at index 3.
  std::size_t start = 0;
  for (std::size_t i = 0; i < messages.size(); ++i)
    if (messages[i].role == "summary") start = i + 1;
  std::size_t end = messages.size();
  if (anchor_id) {
    auto at = std::find_if(messages.begin(), messages.end(), [&](const Message& m) { return m.id == *anchor_id; });
    if (at == messages.end()) return fail(anchor_missing_text);
    // The anchor itself is not covered. One that stands at or before the last summary leaves end
    // below start and fails next.
    end = static_cast<std::size_t>(at - messages.begin());
  }
  if (end <= start) return fail(too_few_text);

  // Points into `listed`, which must stay alive and unchanged until the summary is stored.
  std::vector<const Message*> kept;
  for (std::size_t i = start; i < end; ++i) {
    const Message& m = messages[i];
    if ((m.role == "user" || m.role == "assistant") && !is_blank(m.content)) kept.push_back(&m);
  }
  // Without an anchor the newest reply would be covered, so one still marked unfinished refuses
  // the whole run.
  if (!anchor_id && !kept.empty() && kept.back()->role == "assistant" && kept.back()->unfinished)
    return fail("réponse incomplète : compactage reporté");
  if (kept.size() < 2) return fail(too_few_text);

  const bool english = interface_is_english(db);
  auto base = runtime.require_base_url();
  if (!base) return fail(impossible(base.error()));
  ServerCounts counts(*base, runtime.api_key());
  auto slot = counts.slot_context();
  if (!slot) return fail(impossible(slot.error()));
  auto sized = build_compaction_transcript(kept, english, counts, *slot);
  if (!sized) return fail(impossible(sized.error()));
  const CompactionTranscript& transcript = *sized;
  auto summary = summarize_transcript(runtime, transcript.text, english, wait);
  if (!summary) return fail(impossible(summary.error()));
  // A stop heard just as the answer came still leaves the conversation as it was.
  if (wait.stopped()) return fail(impossible(completion_stopped_text));

  // A summary stands just before the first message it does not cover, so nothing left out of
  // the transcript ends up hidden behind it.
  const Message* next_uncovered = nullptr;
  // left_out is looked at first because that message stands before the anchor. With 6 kept and
  // left_out at 4, the summary covers the first 4 and is dated just before the fifth.
  if (transcript.left_out) next_uncovered = kept[*transcript.left_out];
  else if (anchor_id) next_uncovered = &messages[end];
  // With no anchor and nothing left out, there is no later message to stand before.
  if (!next_uncovered) return db.add_message(conversation_id, "summary", *summary);
  return db.insert_message(conversation_id, "summary", *summary, just_before_rfc3339(next_uncovered->created_at),
                           std::nullopt);
}

Result<Message> compact_conversation(Db& db, RuntimeState& runtime, CompactControl& control, Emitter& events,
                                     const std::string& conversation_id, const std::optional<std::string>& anchor_id,
                                     std::chrono::milliseconds silence_limit) {
  if (is_blank(conversation_id) || conversation_id.size() > 80) return fail("conversation invalide");
  bool expected = false;
  // Only the caller that turns busy from false to true goes on; another fails at once without
  // waiting.
  if (!control.busy.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
    return fail("un compactage est déjà en cours");
  // Cleared after the claim: done earlier, a refused call would erase a stop meant for the running
  // one.
  control.cancel.store(false, std::memory_order_release);
  auto summary = compact_conversation_inner(db, runtime, conversation_id, anchor_id, {&control.cancel, silence_limit});
  // Released before the result is checked, so a run that returns an error frees the flag too.
  control.busy.store(false, std::memory_order_release);
  if (!summary) return fail(summary.error());
  events.emit("chat:compacted", Json{{"conversation_id", conversation_id}, {"message", to_json(*summary)}});
  return summary;
}

}  // namespace quorel::chat
