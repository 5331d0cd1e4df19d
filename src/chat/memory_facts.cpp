/*
 * Asks the model for lasting facts about a project and turns its answer into a few short strings.
 * propose_project_memories claims the shared busy flag; the inner call then collects the
 * remembered facts and the recent messages, has extract_memory_facts send both in one prompt, and
 * hands the answer to parse_memory_facts. The normalized keys of the remembered facts go along to
 * the parser, which drops a proposal that matches one. The same two limits, on facts and on
 * characters, stand in the prompt, in the request's schema and in the parser, so they must change
 * together.
 */
#include "chat/memory_facts.hpp"

#include <algorithm>
#include <format>
#include <optional>

#include <unicode/uchar.h>

#include "chat/completion.hpp"
#include "chat/stream_request.hpp"
#include "chat/transcript.hpp"
#include "chat/turn_settings.hpp"
#include "db/db.hpp"
#include "runtime/runtime_state.hpp"
#include "settings/settings.hpp"
#include "util/json.hpp"
#include "util/markdown_text.hpp"
#include "util/text.hpp"

namespace quorel::chat {
namespace {

// Lower case, since they are compared with lowered text, and each longer label stands before the
// shorter one it begins with: with "fait" tried first, "Fait durable : X" would become "Durable :
// X" instead of "X".
constexpr std::string_view labels[] = {"préférence utilisateur", "décision durable", "fait durable", "fait stable",
                                       "préférence", "décision", "contrainte", "contexte", "mémoire", "fait", "note"};

std::string impossible(std::string_view why) { return std::format("proposition impossible ({})", why); }

// The 4 is written again in both checks of propose_project_memories_inner; the three must agree.
std::string too_little_text() { return std::format("pas assez de discussion (au moins {} messages dans le projet)", 4); }

// next_char moves i past the first character, so the rest is copied from there whatever that
// character's length in bytes. A first character that is not a lower-case letter is copied as it
// was.
std::string upper_first(std::string_view s) {
  if (s.empty()) return {};
  std::size_t i = 0;
  char32_t c = text::next_char(s, i);
  std::string out;
  if (u_islower(static_cast<UChar32>(c))) text::append_utf8(out, static_cast<char32_t>(u_toupper(static_cast<UChar32>(c))));
  else out.append(s.substr(0, i));
  out.append(s.substr(i));
  return out;
}

// A label applies when it ends at a word boundary (white space, ":", "-", "–" or the end) and
// something follows it, so "Faites attention" keeps its first word.
std::optional<std::string> without_label(std::string_view candidate) {
  // Matching runs on the lowered copy, but the result is cut from the candidate itself, so the
  // fact keeps its own capitals.
  const std::string lowered = text::lower(candidate);
  for (std::string_view label : labels) {
    if (!std::string_view(lowered).starts_with(label)) continue;
    // Lower-casing keeps the count of characters, so the label's length in characters maps back.
    std::size_t chars = text::count_chars(label);
    // Counts characters, then takes their size in bytes: "décision" is 8 characters but 9 bytes.
    // "Décision : garder CMake" leaves " : garder CMake" here and ends as "Garder CMake".
    std::string_view rest = candidate.substr(text::cut_chars(candidate, chars).size());
    if (!rest.empty()) {
      char32_t next = text::first_char(rest);
      if (!text::is_white_space(next) && next != ':' && next != '-' && next != U'\u2013') continue;
    }
    rest = text::trim_start(rest);
    // One separator at most is removed; the en dash takes three bytes in UTF-8.
    if (rest.starts_with(":") || rest.starts_with("-")) rest.remove_prefix(1);
    else if (rest.starts_with("\u2013")) rest.remove_prefix(3);
    rest = text::trim_start(rest);
    // A label with nothing after it is not removed, so the caller never gets an empty text in
    // place of the candidate.
    if (rest.empty()) continue;
    return upper_first(rest);
  }
  return std::nullopt;
}

// A JSON string may carry controls ("\b", "\u0007"): they show as nothing, so they part words.
std::string controls_as_spaces(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t start = i;
    if (text::is_control(text::next_char(s, i))) out += ' ';
    else out.append(s.substr(start, i - start));
  }
  return out;
}

// Labels go first, repeatedly: "Fait : Préférence : thé vert" becomes "Préférence : thé vert",
// then "Thé vert". The loop ends because each round takes a label's characters away. The user
// prefix comes after, and the cut last, so removed words do not use up the 280 characters.
std::string clean_candidate(std::string_view raw) {
  std::string candidate = text::collapse_white_space(controls_as_spaces(raw));
  while (auto next = without_label(candidate)) candidate = std::move(*next);
  // The comparison minds capitals, and upper_first has already raised what followed a label: "Fait
  // : l'utilisateur préfère Vim" becomes "L'utilisateur préfère Vim", then "Préfère Vim". Both
  // apostrophes are listed because they are different characters.
  for (std::string_view prefix : {"L'utilisateur ", "L’utilisateur ", "L'utilisatrice ", "L’utilisatrice "}) {
    if (!std::string_view(candidate).starts_with(prefix)) continue;
    std::string_view rest = text::trim_start(std::string_view(candidate).substr(prefix.size()));
    if (!rest.empty()) candidate = upper_first(rest);
    break;
  }
  if (text::count_chars(candidate) > max_fact_chars) candidate = std::string(text::cut_chars(candidate, max_fact_chars));
  return candidate;
}

// A fact holds a letter or a digit: "« »" or "…" is the model's layout, not a fact.
bool says_something(std::string_view candidate) {
  for (std::size_t i = 0; i < candidate.size();)
    if (text::is_alnum(text::next_char(candidate, i))) return true;
  return false;
}

// The answer's shape, which the server turns into a grammar: the model can only write this
// object, and says "nothing new" with an empty list.
Json facts_response_format() {
  // minLength and maxLength bound each string, maxItems the list; parse_memory_facts still applies
  // its own checks to whatever comes back.
  Json fact = {{"type", "string"}, {"minLength", 1}, {"maxLength", max_fact_chars}};
  Json facts = {{"type", "array"}, {"items", fact}, {"maxItems", max_facts}};
  Json schema = {{"type", "object"},
                 {"properties", {{"facts", facts}}},
                 {"required", Json::array({"facts"})},
                 {"additionalProperties", false}};
  return Json{{"type", "json_schema"}, {"json_schema", {{"name", "project_facts"}, {"schema", schema}}}};
}

}  // namespace

std::string normalize_fact_key(std::string_view text) { return text::lower(text::collapse_white_space(text)); }

Result<std::vector<std::string>> parse_memory_facts(std::string_view answer, const std::set<std::string>& known_keys) {
  // Without exceptions, malformed JSON gives a discarded value, which is not an object, so it ends
  // in the same failure as an answer of the wrong shape.
  Json doc = Json::parse(answer, nullptr, /*allow_exceptions=*/false);
  const Json* list = doc.is_object() && doc.contains("facts") ? &doc["facts"] : nullptr;
  if (!list || !list->is_array()) return fail(unreadable_reply_text);
  std::vector<std::string> facts;
  // A copy that grows with each accepted fact, so one lookup covers both the remembered facts and
  // the earlier ones of this answer.
  std::set<std::string> seen = known_keys;
  for (const auto& item : *list) {
    // Counts accepted facts, not items read: of seven items with two duplicates, five facts still
    // come out.
    if (facts.size() >= max_facts) break;
    if (!item.is_string()) continue;
    std::string candidate = clean_candidate(text::markdown_plain_text(item.get_ref<const std::string&>()));
    if (!says_something(candidate) || text::ascii_lower(candidate) == "none") continue;
    // The key is made from the cleaned and cut text, the one the caller receives, so two long
    // facts with the same first 280 characters count as one.
    std::string key = normalize_fact_key(candidate);
    if (key.empty() || !seen.insert(key).second) continue;
    facts.push_back(std::move(candidate));
  }
  return facts;
}

// In both prompts the doubled braces are std::format's escape for literal ones. The four arguments
// fill the placeholders in order, so a reworded prompt must keep that order in each language.
Result<std::string> extract_memory_facts(RuntimeState& runtime, const std::string& transcript,
                                         const std::string& known_facts, bool english, const CompletionWait& wait) {
  std::string prompt =
      english
          ? std::format(
                "Extract stable preferences or facts useful for this project (names, constraints, stack, lasting "
                "choices).\nIgnore chatter and temporary details. Do not repeat what is already remembered.\nReply "
                "in JSON: {{\"facts\": [...]}} with 0 to {} facts in English.\nEach fact = one short direct sentence "
                "(max {} chars) in plain text, without labels like \"Decision\", \"Preference\", \"Fact\", "
                "\"Constraint\".\nExample: {{\"facts\": [\"Prefers AMD components\"]}}\nIf nothing new: "
                "{{\"facts\": []}}\n\nAlready remembered:\n{}\n\nConversation:\n---\n{}",
                max_facts, max_fact_chars, known_facts, transcript)
          : std::format(
                "Extrayez des préférences ou faits stables utiles pour ce projet (noms, contraintes, stack, choix "
                "durables).\nIgnorez le bavardage et le temporaire. Ne répétez pas ce qui est déjà mémorisé.\nRépondez "
                "en JSON : {{\"facts\": [...]}} avec 0 à {} faits en français.\nChaque fait = une phrase courte et "
                "directe (max {} car.) en texte simple, sans étiquette ni préfixe du type \"Décision\", "
                "\"Préférence\", \"Fait\", \"Contrainte\".\nExemple : {{\"facts\": [\"Préfère les composants "
                "AMD\"]}}\nSi rien de nouveau : {{\"facts\": []}}\n\nDéjà mémorisé:\n{}\n\nConversation:\n---\n{}",
                max_facts, max_fact_chars, known_facts, transcript);
  auto answer = request_completion(runtime, prompt, wait, facts_response_format());
  if (!answer) return fail(answer.error());
  if (answer->empty()) return fail("le modèle n’a rien renvoyé");
  return std::move(*answer);
}

Result<std::vector<std::string>> propose_project_memories_inner(Db& db, RuntimeState& runtime,
                                                                const std::string& project_id,
                                                                const CompletionWait& wait) {
  // A stop during the wait for the server also makes this fail, so wait is asked first and the
  // stop is reported instead of a health error.
  if (auto healthy = runtime.ensure_healthy(wait.stop); !healthy)
    return fail(wait.stopped() ? impossible(completion_stopped_text) : healthy.error());
  auto memories = db.list_project_memories(project_id);
  if (!memories) return fail(memories.error());
  std::set<std::string> known_keys;
  for (const auto& m : *memories) known_keys.insert(normalize_fact_key(m.content));
  auto count = db.count_project_chat_messages(project_id);
  if (!count) return fail(count.error());
  // Turns a small project away before its messages are read; blank ones still count here, hence
  // the second check below.
  if (*count < 4) return fail(too_little_text());
  auto recent = db.list_project_recent_messages(project_id, 80);
  if (!recent) return fail(recent.error());
  std::reverse(recent->begin(), recent->end());

  auto loaded = settings::load(db);
  // Settings that fail to load give French, not an error.
  const bool english = loaded && is_english(loaded->ui_lang);

  std::string transcript;
  std::size_t entries = 0;
  for (const auto& [role, content] : *recent) {
    std::string body = role == "user" ? strip_attach_envelope(content) : content;
    // A view into body, which must stay unchanged until transcript_entry has built its own string.
    std::string_view trimmed = text::trim(body);
    if (trimmed.empty()) continue;
    std::string entry = transcript_entry(role, trimmed, english);
    // Entries go in whole: the first that would pass the limit ends the loop, even if a later,
    // shorter one would fit. At 11,500 bytes, an entry of 600 stops it.
    if (transcript.size() + entry.size() > facts_transcript_bytes) break;
    transcript += entry;
    ++entries;
  }
  // Counts what really went in: six stored messages of which three are blank pass the first check
  // but fail here with 3.
  if (entries < 4 || text::trim(transcript).empty()) return fail(too_little_text());

  std::string known;
  for (const auto& m : *memories) {
    if (!known.empty()) known += '\n';
    known += "- ";
    known += text::trim(m.content);
  }
  if (known.empty()) known = english ? "(none)" : "(aucun)";

  auto answer = extract_memory_facts(runtime, transcript, known, english, wait);
  if (!answer) return fail(impossible(answer.error()));
  // A stop heard just as the answer came proposes nothing.
  if (wait.stopped()) return fail(impossible(completion_stopped_text));
  auto facts = parse_memory_facts(*answer, known_keys);
  if (!facts) return fail(impossible(facts.error()));
  // An empty list becomes a failure, so a successful result holds at least one fact.
  if (facts->empty()) return fail(english ? "No new preferences found" : "Aucune nouvelle préférence trouvée");
  return facts;
}

Result<std::vector<std::string>> propose_project_memories(Db& db, RuntimeState& runtime,
                                                          const GenerationControl& generation,
                                                          CompactControl& control, std::string_view project_id,
                                                          std::chrono::milliseconds silence_limit) {
  std::string id(text::trim(project_id));
  if (id.empty() || id.size() > 80) return fail("projet invalide");
  if (generation.busy.load(std::memory_order_acquire)) return fail("attendez la fin de la réponse en cours");
  bool expected = false;
  // Tests and claims in one step, so of two calls at once only one goes on; the other leaves
  // without touching the flags.
  if (!control.busy.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
    return fail("un traitement est déjà en cours");
  // Cleared only once the claim is held: earlier, it could wipe out a stop meant for the work that
  // holds busy. Without it, an old stop would end this request at once.
  control.cancel.store(false, std::memory_order_release);
  auto facts = propose_project_memories_inner(db, runtime, id, {&control.cancel, silence_limit});
  control.busy.store(false, std::memory_order_release);
  return facts;
}

}  // namespace quorel::chat
