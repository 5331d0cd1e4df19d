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

// An envelope is the head marker, a JSON object, the llm marker, then the text meant for the
// model. A readable body wins and is kept untrimmed, as " B " shows, with the named files listed
// above it; files without a name, or with an empty one, give no list line. Broken JSON or a
// missing body falls back to the trimmed text after the llm marker. A head that does not start the
// text, or a missing llm marker, leaves the input as it is.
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

// The result is one millisecond earlier, in the offset the input was written with; "Z" comes back
// as "+00:00". The fraction disappears when it reaches zero, so .001 gives whole seconds, and
// microseconds survive the borrow: 00:00:00.000001 becomes 23:59:59.999001 of the day before.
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
  // Half a millisecond minus one borrows across midnight into the leap day, and .9995 is written
  // with six digits, not four.
  EXPECT_EQ(just_before_rfc3339("2024-03-01T00:00:00.0005+00:00"), "2024-02-29T23:59:59.999500+00:00");
  // Text that is no date still yields a timestamp in UTC, so only its shape can be checked: 25
  // characters is the length of a date and time without a fraction, offset included.
  std::string now = just_before_rfc3339("hier");
  EXPECT_TRUE(now.ends_with("+00:00")) << now;
  EXPECT_EQ(now.size() >= 25, true);
}

// A token per byte, four more per message of a request: sizes the cases can read.
class ByteCounter : public TokenCounter {
 public:
  // The content must be a string, since get throws on the array form that carries images.
  Result<std::uint32_t> prompt_tokens(const Json& messages, const Json&) override {
    std::uint32_t n = 0;
    for (const auto& m : messages) n += 4 + static_cast<std::uint32_t>(m["content"].get<std::string>().size());
    return n;
  }
  // Going through unsigned char makes the byte C3 the token 195 and not a negative number.
  Result<std::vector<std::int64_t>> tokenize(std::string_view text) override {
    return std::vector<std::int64_t>(reinterpret_cast<const unsigned char*>(text.data()),
                                     reinterpret_cast<const unsigned char*>(text.data()) + text.size());
  }
  // Exact inverse of tokenize, byte for byte, so a token list cut in the middle of "é" comes back
  // as invalid UTF-8. That is what puts the rule on split characters to the test.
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
  // The 4 is the counter's cost for the one message of the request. The prompt is measured around
  // an empty transcript in the same language, so exactly 30,020 bytes remain for the transcript
  // whatever the prompt's wording.
  auto slot_for = [&](bool english) {
    return static_cast<std::uint32_t>(4 + summary_prompt("", english).size() + 700 + context_margin + 30'020);
  };
  // With its label and line ends this entry takes 30,016 bytes in French and the next one 30,014,
  // so either fits in 30,020 but not both.
  Message a{"1", "c", "user", std::string(30'000, 'a'), "t1", std::nullopt};
  Message b{"2", "c", "assistant", std::string(30'000, 'b'), "t2", std::nullopt};
  auto t = build_compaction_transcript({&a, &b}, false, counter, slot_for(false));
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(t->left_out, 1u);
  // The size tells which message was kept: the user label and line ends add 16 bytes, where the
  // assistant's would add 14. So it is the first message that stays and the later one that is left
  // out.
  EXPECT_EQ(t->text.size(), 30'000 + std::string("Utilisateur :\n\n\n").size());
  // A first message too long on its own is cut to fit, never left out (a summary of nothing
  // would stand before it at every compaction); a character is never split.
  Message huge{"3", "c", "user", std::string(48'001, 'h'), "t3", std::nullopt};
  auto cut = build_compaction_transcript({&huge, &a}, true, counter, slot_for(true));
  ASSERT_TRUE(cut) << cut.error();
  // "User :\n" and the two closing line ends take 9 bytes, which leaves 30,011 of the 48,001. The
  // count of 1 below is for the second message alone; a shortened message does not count as left
  // out.
  EXPECT_EQ(cut->text, "User :\n" + std::string(30'020 - 9, 'h') + "\n\n");
  EXPECT_EQ(cut->left_out, 1u);
  std::string accents;
  for (int i = 0; i < 30'000; ++i) accents += "\xC3\xA9";
  Message wide{"4", "c", "assistant", accents, "t4", std::nullopt};
  auto halves = build_compaction_transcript({&wide}, false, counter, slot_for(false));
  ASSERT_TRUE(halves) << halves.error();
  // The lower bound allows for one lost byte, the most a two-byte character can cost when it
  // straddles the limit.
  EXPECT_LE(halves->text.size(), 30'020u);
  EXPECT_GE(halves->text.size(), 30'019u);
  EXPECT_TRUE(text::is_valid_utf8(halves->text));
  EXPECT_FALSE(halves->left_out);
}

// The answer is the schema's object; each text of its list is read as the words it shows.
TEST(ChatFacts, TheListRead) {
  // Entries that are not strings are skipped without spoiling the rest, and the list stops at five
  // facts. Stacked labels all go, so "Fait: Note: x" ends as "X", while "Faites attention" has no
  // separator and stays whole. The first letter is raised only where a label or the user's name
  // was removed: a plain "a" stays "a".
  const struct {
    std::string answer;
    Facts want;
  } cases[] = {
      {R"({"facts": []})", {}},
      {R"({"facts": ["Préfère les tableaux", "Utilise un NAS de 16 To"]})", {"Préfère les tableaux", "Utilise un NAS de 16 To"}},
      {R"({"facts": ["a", 3, null, "b"]})", {"a", "b"}},
      // Markdown marks go, text that only looks like them stays
      {R"({"facts": ["**Langage** : Rust", "- Préfère Vim", "## Projet Atlas", "Lance `make test`", "[la doc](https://x.example) d'abord"]})",
       {"Langage : Rust", "Préfère Vim", "Projet Atlas", "Lance make test", "la doc d'abord"}},
      {R"({"facts": ["Code en C# et C++", "3 * 4 * 5", "fichier_de_config.toml", "\\*pas d'emphase\\*"]})",
       {"Code en C# et C++", "3 * 4 * 5", "fichier_de_config.toml", "*pas d'emphase*"}},
      {R"({"facts": ["Deux\nlignes", "  espacé   large  ", "\bmot\u0007coll\u00e9"]})", {"Deux lignes", "espacé large", "mot collé"}},
      // labels, the user's name for themself, repeats and layout
      {R"({"facts": ["Décision : garder le thème sombre", "Préférence utilisateur – réponses courtes", "Fait: Note: x"]})",
       {"Garder le thème sombre", "Réponses courtes", "X"}},
      {R"({"facts": ["Faites attention au bruit", "L'utilisateur préfère le café", "L’utilisatrice   aime le thé"]})",
       {"Faites attention au bruit", "Préfère le café", "Aime le thé"}},
      {R"({"facts": ["Un  fait", "un fait", "UN FAIT ", "**un fait**"]})", {"Un fait"}},
      {R"({"facts": ["---", "« »", "none", "**", "东京に住む", "2024"]})", {"东京に住む", "2024"}},
      {R"({"facts": ["a", "b", "c", "d", "e", "f"]})", {"a", "b", "c", "d", "e"}},
  };
  for (const auto& c : cases) {
    auto facts = parse_memory_facts(c.answer, {});
    ASSERT_TRUE(facts) << c.answer;
    EXPECT_EQ(*facts, c.want) << c.answer;
  }
  // Known facts are passed as keys, not as written, so they must come from normalize_fact_key;
  // case and repeated blanks then make no difference.
  auto known = parse_memory_facts(R"({"facts": ["Déjà   Connu", "Neuf"]})", {normalize_fact_key("déjà connu")});
  ASSERT_TRUE(known);
  EXPECT_EQ(*known, Facts{"Neuf"});
}

// Anything but the schema's object is no answer: its lines are never guessed at.
TEST(ChatFacts, AnythingElseIsUnreadable) {
  // The cases cover prose, valid JSON of the wrong shape, an object cut short, and a correct
  // object followed by more text. The last is refused too, even though its list could be read.
  for (const char* answer : {"- Préfère les tableaux", "NONE", R"(["a"])", R"({"facts": "a"})", R"({"faits": ["a"]})",
                             R"({"facts": ["a")", R"({"facts": []} et voilà)"}) {
    auto facts = parse_memory_facts(answer, {});
    ASSERT_FALSE(facts) << answer;
    EXPECT_EQ(facts.error(), "réponse du modèle illisible. Réessayez, ou changez de modèle.");
  }
}

// The limit counts characters: 300 "é" are 600 bytes, and the 280 kept are 560. A limit in bytes
// would keep only 140 of them.
TEST(ChatFacts, CutAtTwoHundredEightyCharacters) {
  std::string long_fact;
  for (int i = 0; i < 300; ++i) long_fact += "\xC3\xA9";
  auto facts = parse_memory_facts(R"({"facts": [")" + long_fact + R"("]})", {});
  ASSERT_TRUE(facts);
  ASSERT_EQ(facts->size(), 1u);
  EXPECT_EQ((*facts)[0].size(), 280u * 2);
  // The no-break space and the plain one after it fold into a single blank, and capital É is
  // lowered like any letter, but accents remain part of the key.
  EXPECT_EQ(normalize_fact_key("  Été\u00A0 CHAUD \n"), "été chaud");
}

}  // namespace
}  // namespace quorel::chat
