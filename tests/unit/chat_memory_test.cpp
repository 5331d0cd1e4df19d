// Transcripts, summary dates and the parsing of proposed memory facts.
#include <gtest/gtest.h>

#include "chat/compaction.hpp"
#include "chat/context_fit.hpp"
#include "chat/memory_facts.hpp"
#include "chat/transcript.hpp"
#include "util/text.hpp"

namespace quorel::chat {
namespace {

using Facts = std::vector<std::string>;

TEST(ChatTranscript, AttachEnvelope) {
  const std::string head = "<!--quorel:attach:v1-->\n";
  const std::string llm = "\n<!--quorel:llm-->\n";
  const struct {
    std::string in, want;
  } cases[] = {
      {head + R"({"files":[{"name":"a.pdf"},{"name":"b.txt"}],"body":"Hello"})" + llm + "pour le modèle",
       "[Fichiers : a.pdf, b.txt]\nHello"},
      {head + R"({"files":[],"body":"Hello"})" + llm + "x", "Hello"},
      {head + R"({"files":[{"size":1},{"name":""}],"body":" B "})" + llm + "x", " B "},
      {head + "{pas du json" + llm + "  texte du modèle  ", "texte du modèle"},
      {head + R"({"files":[]})" + llm + " t ", "t"},
      {"Bonjour <!--quorel:attach:v1-->" + llm, "Bonjour <!--quorel:attach:v1-->" + llm},
      {head + R"({"body":"b"})", head + R"({"body":"b"})"},
      {"court", "court"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_attach_envelope(c.in), c.want) << c.in;
}

TEST(ChatTranscript, JustBefore) {
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"2024-05-01T10:00:00.500+02:00", "2024-05-01T10:00:00.499+02:00"},
      {"2024-05-01T10:00:00Z", "2024-05-01T09:59:59.999+00:00"},
      {"2024-05-01T10:00:00.001+00:00", "2024-05-01T10:00:00+00:00"},
      {"2024-01-01T00:00:00.000001-05:30", "2023-12-31T23:59:59.999001-05:30"},
  };
  for (const auto& c : cases) EXPECT_EQ(just_before_rfc3339(c.in), c.want) << c.in;
  EXPECT_EQ(just_before_rfc3339("2024-03-01T00:00:00.0005+00:00"), "2024-02-29T23:59:59.999500+00:00");
  std::string now = just_before_rfc3339("hier");
  EXPECT_TRUE(now.ends_with("+00:00")) << now;
  EXPECT_EQ(now.size() >= 25, true);
}

// A token per byte, four more per message of a request: sizes the cases can read.
class ByteCounter : public TokenCounter {
 public:
  Result<std::uint32_t> prompt_tokens(const Json& messages) override {
    std::uint32_t n = 0;
    for (const auto& m : messages) n += 4 + static_cast<std::uint32_t>(m["content"].get<std::string>().size());
    return n;
  }
  Result<std::vector<std::int64_t>> tokenize(std::string_view text) override {
    return std::vector<std::int64_t>(reinterpret_cast<const unsigned char*>(text.data()),
                                     reinterpret_cast<const unsigned char*>(text.data()) + text.size());
  }
  Result<std::string> detokenize(const std::vector<std::int64_t>& tokens) override {
    std::string out;
    for (auto t : tokens) out += static_cast<char>(t);
    return out;
  }
};

TEST(ChatTranscript, EntriesAndTheSlot) {
  EXPECT_EQ(transcript_entry("user", "q", true), "User :\nq\n\n");
  EXPECT_EQ(transcript_entry("user", "q", false), "Utilisateur :\nq\n\n");
  EXPECT_EQ(transcript_entry("assistant", "r", true), "Assistant :\nr\n\n");
  // A slot that holds the prompt's frame, the answer's 700 tokens, the margin and 30,020 more.
  ByteCounter counter;
  auto slot_for = [&](bool english) {
    return static_cast<std::uint32_t>(4 + summary_prompt("", english).size() + 700 + context_margin + 30'020);
  };
  Message a{"1", "c", "user", std::string(30'000, 'a'), "t1", std::nullopt};
  Message b{"2", "c", "assistant", std::string(30'000, 'b'), "t2", std::nullopt};
  auto t = build_compaction_transcript({&a, &b}, false, counter, slot_for(false));
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(t->left_out, 1u);
  EXPECT_EQ(t->text.size(), 30'000 + std::string("Utilisateur :\n\n\n").size());
  // A first message too long on its own is cut to fit, never left out (a summary of nothing
  // would stand before it at every compaction); a character is never split.
  Message huge{"3", "c", "user", std::string(48'001, 'h'), "t3", std::nullopt};
  auto cut = build_compaction_transcript({&huge, &a}, true, counter, slot_for(true));
  ASSERT_TRUE(cut) << cut.error();
  EXPECT_EQ(cut->text, "User :\n" + std::string(30'020 - 9, 'h') + "\n\n");
  EXPECT_EQ(cut->left_out, 1u);
  std::string accents;
  for (int i = 0; i < 30'000; ++i) accents += "\xC3\xA9";
  Message wide{"4", "c", "assistant", accents, "t4", std::nullopt};
  auto halves = build_compaction_transcript({&wide}, false, counter, slot_for(false));
  ASSERT_TRUE(halves) << halves.error();
  EXPECT_LE(halves->text.size(), 30'020u);
  EXPECT_GE(halves->text.size(), 30'019u);
  EXPECT_TRUE(text::is_valid_utf8(halves->text));
  EXPECT_FALSE(halves->left_out);
}

TEST(ChatFacts, JsonForm) {
  EXPECT_EQ(parse_memory_facts(R"(["a", 3, "b"] et voilà)", {}), (Facts{"a", "b"}));
  // All already remembered: the lines of the whole answer are read instead.
  EXPECT_EQ(parse_memory_facts("[\"Vieux\"]\n- Nouveau fait", {"vieux"}), (Facts{"[\"Vieux\"]", "Nouveau fait"}));
  EXPECT_EQ(parse_memory_facts("[pas du json]\n- Ligne", {}), (Facts{"[pas du json]", "Ligne"}));
}

TEST(ChatFacts, LineForm) {
  const struct {
    std::string answer;
    Facts want;
  } cases[] = {
      {"NONE", {}},
      {"  none ", {}},
      {"None", {}},
      {"- Préfère les tableaux\n* Utilise un NAS de 16 To\n3) Livrer avant juin",
       {"Préfère les tableaux", "Utilise un NAS de 16 To", "Livrer avant juin"}},
      {"Voici les faits :\nAucun fait nouvel\n- Les faits stables sont là\n- Garde", {"Garde"}},
      {"• Puce\n-Collé\n12 mois de délai", {"Puce", "Collé", "12 mois de délai"}},
      {"- Décision : garder le thème sombre", {"Garder le thème sombre"}},
      {"- Préférence utilisateur – réponses courtes", {"Réponses courtes"}},
      {"- Fait: Note: x", {"X"}},
      {"- Contrainte :", {"Contrainte :"}},
      {"- Faites attention au bruit", {"Faites attention au bruit"}},  // labels end at a word boundary
      {"- Notez tout", {"Notez tout"}},
      {"- L'utilisateur préfère le café", {"Préfère le café"}},
      {"- L’utilisatrice   aime le thé", {"Aime le thé"}},
      {"- L'utilisateur ", {"L'utilisateur"}},
      {"- Un  fait\n- un fait\n- UN FAIT ", {"Un fait"}},
      {"1. a\n2. b\n3. c\n4. d\n5. e\n6. f", {"a", "b", "c", "d", "e"}},
      {"- none\n- ok", {"ok"}},
      // the no-fact answer with its punctuation or emphasis, headings and empty emphasis
      {"NONE.", {}},
      {"None !", {}},
      {"**NONE**", {}},
      {"- NONE.\n- ok", {"ok"}},
      {"**Préférences :**\n- Aime le café", {"Aime le café"}},
      {"- **Préférences :**\n## Projet\n# Faits\n- Livrer en juin", {"Livrer en juin"}},
      {"- **\n- ****\n- _ _\n- ok", {"ok"}},
      {"- **Préfère Rust**", {"**Préfère Rust**"}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_memory_facts(c.answer, {}), c.want) << c.answer;
  EXPECT_EQ(parse_memory_facts("- Déjà   Connu\n- Neuf", {normalize_fact_key("déjà connu")}), (Facts{"Neuf"}));
}

// Lines of layout take no fact's place: without a letter or digit, or only a list marker.
TEST(ChatFacts, LayoutLinesAreNoFacts) {
  const struct {
    std::string answer;
    Facts want;
  } cases[] = {
      {"- Préfère le thé\n- ---\n- 1.\n- « »\n- Code en C++\n- Utilise Debian\n- Aime Lyon\n- Travaille le matin",
       {"Préfère le thé", "Code en C++", "Utilise Debian", "Aime Lyon", "Travaille le matin"}},
      {"---\n***\n2)\n- …\n- « ! »\n- 42 To de disque", {"42 To de disque"}},
      {R"(["---", "1.", "« »", "Travaille le matin"])", {"Travaille le matin"}},
      {"- 東京に住む\n- 2024\n- Ⅻ", {"東京に住む", "2024", "Ⅻ"}},  // letters and digits of any script
  };
  for (const auto& c : cases) EXPECT_EQ(parse_memory_facts(c.answer, {}), c.want) << c.answer;
}

TEST(ChatFacts, CutAtTwoHundredEightyCharacters) {
  std::string long_fact;
  for (int i = 0; i < 300; ++i) long_fact += "\xC3\xA9";
  auto facts = parse_memory_facts("- " + long_fact, {});
  ASSERT_EQ(facts.size(), 1u);
  EXPECT_EQ(facts[0].size(), 280u * 2);
  EXPECT_EQ(normalize_fact_key("  Été\u00A0 CHAUD \n"), "été chaud");
}

}  // namespace
}  // namespace quorel::chat
