#include "chat/memory_facts.hpp"

#include <algorithm>
#include <format>
#include <optional>

#include <unicode/uchar.h>

#include "chat/completion.hpp"
#include "chat/list_lines.hpp"
#include "chat/transcript.hpp"
#include "chat/turn_settings.hpp"
#include "db/db.hpp"
#include "runtime/runtime_state.hpp"
#include "settings/settings.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace quorel::chat {
namespace {

constexpr std::string_view labels[] = {"préférence utilisateur", "décision durable", "fait durable", "fait stable",
                                       "préférence", "décision", "contrainte", "contexte", "mémoire", "fait", "note"};

std::string impossible(std::string_view why) { return std::format("proposition impossible ({})", why); }

std::string too_little_text() { return std::format("pas assez de discussion (au moins {} messages dans le projet)", 4); }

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
  const std::string lowered = text::lower(candidate);
  for (std::string_view label : labels) {
    if (!std::string_view(lowered).starts_with(label)) continue;
    // Lower-casing keeps the count of characters, so the label's length in characters maps back.
    std::size_t chars = text::count_chars(label);
    std::string_view rest = candidate.substr(text::cut_chars(candidate, chars).size());
    if (!rest.empty()) {
      char32_t next = text::first_char(rest);
      if (!text::is_white_space(next) && next != ':' && next != '-' && next != U'\u2013') continue;
    }
    rest = text::trim_start(rest);
    if (rest.starts_with(":") || rest.starts_with("-")) rest.remove_prefix(1);
    else if (rest.starts_with("\u2013")) rest.remove_prefix(3);
    rest = text::trim_start(rest);
    if (rest.empty()) continue;
    return upper_first(rest);
  }
  return std::nullopt;
}

std::string clean_candidate(std::string_view raw) {
  std::string candidate = text::collapse_white_space(raw);
  while (auto next = without_label(candidate)) candidate = std::move(*next);
  for (std::string_view prefix : {"L'utilisateur ", "L’utilisateur ", "L'utilisatrice ", "L’utilisatrice "}) {
    if (!std::string_view(candidate).starts_with(prefix)) continue;
    std::string_view rest = text::trim_start(std::string_view(candidate).substr(prefix.size()));
    if (!rest.empty()) candidate = upper_first(rest);
    break;
  }
  if (text::count_chars(candidate) > max_fact_chars) candidate = std::string(text::cut_chars(candidate, max_fact_chars));
  return candidate;
}

bool is_emphasis_mark(char c) { return c == '*' || c == '_'; }

bool is_blank_or_mark(char c) { return is_emphasis_mark(c) || c == ' ' || c == '\t'; }

std::string_view without_emphasis_marks(std::string_view s) {
  s = text::trim(s);
  while (!s.empty() && is_blank_or_mark(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank_or_mark(s.back())) s.remove_suffix(1);
  return s;
}

// The model's "nothing to remember", also as "NONE." or "**None**".
bool is_no_fact_answer(std::string_view s) {
  s = without_emphasis_marks(s);
  while (!s.empty() && (s.back() == '.' || s.back() == '!' || s.back() == ';' || s.back() == ' ')) s.remove_suffix(1);
  return text::ascii_lower(s) == "none";
}

// A title over the facts, not a fact: "# Préférences", "**Préférences :**" (whose first "*"
// the list-marker removal may already have taken), or emphasis marks with nothing inside.
bool is_heading_or_blank_emphasis(std::string_view candidate) {
  if (candidate.starts_with("#")) return true;
  std::string_view inner = without_emphasis_marks(candidate);
  const bool emphasized = inner.size() != text::trim(candidate).size();
  return inner.empty() || (emphasized && inner.ends_with(":"));
}

// A fact holds a letter or a digit and is more than a list marker: "---", "1." or "« »" are
// the model's layout, and would take the places of real facts.
bool says_something(std::string_view candidate) {
  if (is_bare_list_marker(candidate)) return false;
  for (std::size_t i = 0; i < candidate.size();)
    if (is_alnum(text::next_char(candidate, i))) return true;
  return false;
}

struct FactCollector {
  std::vector<std::string> facts;
  std::set<std::string> seen;
  bool full() const { return facts.size() >= max_facts; }
  void offer(std::string_view raw) {
    if (full()) return;
    std::string candidate = clean_candidate(raw);
    if (!says_something(candidate) || is_no_fact_answer(candidate) || is_heading_or_blank_emphasis(candidate)) return;
    std::string key = normalize_fact_key(candidate);
    if (key.empty() || !seen.insert(key).second) return;
    facts.push_back(std::move(candidate));
  }
};

std::string_view without_list_marker(std::string_view line) {
  if (line.size() >= 2 && (line.starts_with("- ") || line.starts_with("* "))) return line.substr(2);
  if (line.starts_with("• ")) return line.substr(4);
  if (line.starts_with("*") || line.starts_with("-")) return line.substr(1);
  std::size_t i = 0;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
  if (i > 0 && i < line.size() && (line[i] == '.' || line[i] == ')')) return line.substr(i + 1);
  return line;
}

}  // namespace

std::string normalize_fact_key(std::string_view text) { return text::lower(text::collapse_white_space(text)); }

std::vector<std::string> parse_memory_facts(std::string_view answer, const std::set<std::string>& known_keys) {
  std::string_view t = text::trim(answer);
  if (t.empty() || is_no_fact_answer(t)) return {};
  FactCollector collector{{}, known_keys};

  auto open = t.find('['), close = t.rfind(']');
  if (open != std::string_view::npos && close != std::string_view::npos && close > open) {
    Json doc = Json::parse(t.substr(open, close - open + 1), nullptr, /*allow_exceptions=*/false);
    if (doc.is_array())
      for (const auto& item : doc)
        if (item.is_string()) collector.offer(item.get_ref<const std::string&>());
    if (!collector.facts.empty()) return collector.facts;
  }

  std::size_t from = 0;
  while (from <= t.size() && !collector.full()) {
    auto lf = t.find('\n', from);
    std::string_view line = t.substr(from, lf == std::string_view::npos ? std::string_view::npos : lf - from);
    from = lf == std::string_view::npos ? t.size() + 1 : lf + 1;
    line = text::trim(line);
    if (line.empty()) continue;
    line = text::trim(without_list_marker(line));
    std::string lowered = text::lower(line);
    if (lowered.starts_with("voici") || lowered.starts_with("aucun") || lowered.starts_with("pas de") ||
        lowered.find("faits stables") != std::string::npos)
      continue;
    collector.offer(line);
  }
  return collector.facts;
}

Result<std::string> extract_memory_facts(RuntimeState& runtime, const std::string& transcript,
                                         const std::string& known_facts, bool english, const CompletionWait& wait) {
  std::string prompt =
      english
          ? std::format(
                "Extract stable preferences or facts useful for this project (names, constraints, stack, lasting "
                "choices).\nIgnore chatter and temporary details. Do not repeat what is already remembered.\nReply "
                "with 1 to {} English lines, prefix \"- \".\nEach line = one short direct sentence (max {} chars), "
                "without labels like \"Decision\", \"Preference\", \"Fact\", \"Constraint\".\nExample: - Prefers AMD "
                "components\nIf nothing useful: reply exactly NONE.\n\nAlready remembered:\n{}\n\nConversation:\n---\n{}",
                max_facts, max_fact_chars, known_facts, transcript)
          : std::format(
                "Extrayez des préférences ou faits stables utiles pour ce projet (noms, contraintes, stack, choix "
                "durables).\nIgnorez le bavardage et le temporaire. Ne répétez pas ce qui est déjà mémorisé.\nRépondez "
                "avec 1 à {} lignes en français, préfixe \"- \".\nChaque ligne = une phrase courte et directe (max {} "
                "car.), sans étiquette ni préfixe du type \"Décision\", \"Préférence\", \"Fait\", \"Contrainte\".\n"
                "Exemple: - Préfère les composants AMD\nSi rien d’utile : répondez exactement NONE.\n\nDéjà "
                "mémorisé:\n{}\n\nConversation:\n---\n{}",
                max_facts, max_fact_chars, known_facts, transcript);
  auto answer = request_completion(runtime, prompt, wait);
  if (!answer) return fail(answer.error());
  if (answer->empty()) return fail("le modèle n’a rien renvoyé");
  return answer;
}

Result<std::vector<std::string>> propose_project_memories_inner(Db& db, RuntimeState& runtime,
                                                                const std::string& project_id,
                                                                const CompletionWait& wait) {
  if (auto healthy = runtime.ensure_healthy(wait.stop); !healthy)
    return fail(wait.stopped() ? impossible(completion_stopped_text) : healthy.error());
  auto memories = db.list_project_memories(project_id);
  if (!memories) return fail(memories.error());
  std::set<std::string> known_keys;
  for (const auto& m : *memories) known_keys.insert(normalize_fact_key(m.content));
  auto count = db.count_project_chat_messages(project_id);
  if (!count) return fail(count.error());
  if (*count < 4) return fail(too_little_text());
  auto recent = db.list_project_recent_messages(project_id, 80);
  if (!recent) return fail(recent.error());
  std::reverse(recent->begin(), recent->end());

  auto loaded = settings::load(db);
  const bool english = loaded && is_english(loaded->ui_lang);

  std::string transcript;
  std::size_t entries = 0;
  for (const auto& [role, content] : *recent) {
    std::string body = role == "user" ? strip_attach_envelope(content) : content;
    std::string_view trimmed = text::trim(body);
    if (trimmed.empty()) continue;
    std::string entry = transcript_entry(role, trimmed, english);
    if (transcript.size() + entry.size() > facts_transcript_bytes) break;
    transcript += entry;
    ++entries;
  }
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
  if (facts.empty()) return fail(english ? "No new preferences found" : "Aucune nouvelle préférence trouvée");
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
  if (!control.busy.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
    return fail("un traitement est déjà en cours");
  control.cancel.store(false, std::memory_order_release);
  auto facts = propose_project_memories_inner(db, runtime, id, {&control.cancel, silence_limit});
  control.busy.store(false, std::memory_order_release);
  return facts;
}

}  // namespace quorel::chat
