// The context counted in the model's tokens, against the llama-server double at an 8k slot:
// the double counts as a tokenizer does (a token per digit), refuses a prompt that fills its
// slot and ends a reply where the slot or max_tokens ends, as the real server does.
#include <gtest/gtest.h>

#include <format>

#include "chat/compaction.hpp"
#include "chat/turn.hpp"
#include "support/chat_fixture.hpp"

namespace quorel {
namespace {

using chattest::ChatDouble;
using chattest::CountingStore;

constexpr std::uint32_t slot = 8192;

// 120 rows of 8 numbers under a header: about 5.7k characters, a token per digit.
std::string numeric_table() {
  std::string out = "a b c d e f g h\n";
  for (int row = 0; row < 120; ++row) {
    for (int col = 0; col < 8; ++col) out += std::format("{}{}", col ? " " : "", (row * 8 + col) * 7919 % 9000 + 1000);
    out += "\n";
  }
  return out;
}

Json reply(std::vector<std::string> chunks, Json finish = "stop") { return Json{{"chunks", chunks}, {"finish_reason", finish}}; }

// A reply far longer than any room: the double cuts it with "length" where the room ends.
// Each continuation streams the text so far first, as the real server does.
Json endless_sums() {
  Json t = reply(std::vector<std::string>(600, "12345 + 67890 = 80235. "));
  t["echo_prefill"] = true;
  return t;
}

class ContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(d.db->set_setting("context_size", std::to_string(slot)));
    ASSERT_TRUE(d.db->set_setting("max_tokens", "1024"));  // the lowest reply length
  }
  Result<std::string> send(std::vector<chat::ChatMessageInput> messages, std::optional<std::string> continued = {}) {
    d.events.clear();
    return chat::stream_chat(d.services(), store,
                             {d.conversation_id, std::move(messages), std::nullopt, {}, std::move(continued)});
  }
  // Every request the double read, with its prompt as the double counted it.
  std::vector<Json> chats() const { return d.fake.records("chat"); }
  std::string stored(const std::string& id) {
    auto m = d.db->get_message(id);
    return m && *m ? (*m)->content : "<gone>";
  }
  void expect_every_request_fits() {
    for (const auto& c : chats())
      EXPECT_LT(c["prompt_tokens"].get<int>() + c["body"]["max_tokens"].get<int>(), static_cast<int>(slot))
          << c["prompt_tokens"] << " + " << c["body"]["max_tokens"];
  }

  ChatDouble d;
  CountingStore store{*d.db};
};

// The pasted table leaves room for about two thousand tokens of reply: the reply fills it over
// several requests, none of them beyond the slot, and ends kept as a cut reply, not an error.
TEST_F(ContextTest, AReplyThatFillsTheRoomLeftEndsCutAndTheNextTurnsFit) {
  d.start(Json::array({endless_sums()}), slot);
  const std::string table = numeric_table();
  auto first = send({{"user", table + "\nQuelle est la somme de la colonne a ?"}});
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(d.events.of("chat:error").empty());
  auto done = d.events.of("chat:done").at(0);
  EXPECT_TRUE(done["truncated"]);
  EXPECT_FALSE(done["cancelled"]);
  EXPECT_TRUE(done["content"].get<std::string>().ends_with("..."));
  EXPECT_EQ(stored(*first), done["content"]);
  EXPECT_EQ(done["usage"], (Json{{"used", slot}, {"total", slot}}));  // nothing more fits: no automatic continuation
  EXPECT_GE(chats().size(), 2u);
  expect_every_request_fits();

  // The next questions carry the table and the long reply: older history gives way.
  for (const char* question : {"Et la colonne b ?", "Et la colonne c ?"}) {
    const std::size_t before = chats().size();
    d.rescript(Json::array({reply({"Voici."})}));
    auto next = send({{"user", table + "\nQuelle est la somme de la colonne a ?"},
                      {"assistant", stored(*first)},
                      {"user", question}});
    ASSERT_TRUE(next) << question << ": " << next.error();
    EXPECT_TRUE(d.events.of("chat:error").empty()) << question;
    EXPECT_EQ(chats().size(), before + 1) << question;
    expect_every_request_fits();
    const Json sent = chats().back()["body"]["messages"];
    EXPECT_EQ(sent.back()["content"].get<std::string>().find(question) != std::string::npos, true);
    EXPECT_EQ(dump_compact(sent).find("1000 "), std::string::npos) << "the table went with " << question;
    // The page learns the context is full of history that had to go.
    EXPECT_EQ(d.events.of("chat:done").at(0)["usage"], (Json{{"used", slot}, {"total", slot}}));
  }
}

// The double's scripted turns are read at its start: each case starts its own.
TEST(ContextLimits, AMessageOrAReplyLargerThanTheContextIsToldAsSuch) {
  const std::string digits(9'000, '7');
  const struct {
    const char* name;
    std::vector<chat::ChatMessageInput> messages;
    std::string continued_text;  // empty: a new turn
    std::string error;
  } cases[] = {
      {"one message in a new conversation", {{"user", digits}}, "", chat::message_over_context_text},
      {"beside history that could go", {{"user", "Bonjour"}, {"assistant", "Bonjour !"}, {"user", digits}}, "",
       chat::message_over_context_text},
      {"a reply continued that fills the context", {{"user", "Compte."}}, std::string(8'300, '1'),
       chat::reply_over_context_text},
  };
  for (const auto& c : cases) {
    ChatDouble d;
    ASSERT_TRUE(d.db->set_setting("context_size", std::to_string(slot)));
    d.start(Json::array({reply({"jamais"})}), slot);
    std::optional<std::string> continued;
    if (!c.continued_text.empty()) {
      auto m = d.db->add_message(d.conversation_id, "assistant", c.continued_text);
      ASSERT_TRUE(m);
      continued = m->id;
    }
    CountingStore store{*d.db};
    auto r = chat::stream_chat(d.services(), store, {d.conversation_id, c.messages, std::nullopt, {}, continued});
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
    EXPECT_TRUE(d.fake.records("chat").empty()) << c.name << ": a request that cannot fit went out";
    ASSERT_EQ(d.events.of("chat:error").size(), 1u) << c.name;
    EXPECT_EQ(d.events.of("chat:error")[0]["error"], c.error) << c.name;
  }
}

TEST_F(ContextTest, TheDoneEventCarriesTheServersCount) {
  d.start(Json::array({reply({"Douze", " cents."})}), slot);
  ASSERT_TRUE(send({{"user", "Combien ?"}}));
  const Json chat = chats().at(0);
  const int completion = 5;  // "Douz", "e", " cent", "s", "." in the double's tokens
  EXPECT_EQ(d.events.of("chat:done").at(0)["usage"],
            (Json{{"used", chat["prompt_tokens"].get<int>() + completion}, {"total", slot}}));
}

// Twelve long turns at 8k: the transcript is sized to the slot, so the compaction succeeds and
// stands before the first turn it could not hold.
TEST_F(ContextTest, TwelveLongTurnsCompactAtEightThousand) {
  d.start(Json::array({reply({"Résumé des échanges."})}), slot);
  std::vector<Message> added;
  for (int i = 0; i < 12; ++i) {
    std::string question = std::format("Question {} : que vaut la ligne {} ? ", i, i);
    std::string answer = std::format("Réponse {} : ", i);
    for (int k = 0; k < 60; ++k) answer += std::format("{} + {} = {}. ", 1000 + i * 60 + k, 2000 + k, 3000 + i * 60 + 2 * k);
    for (auto [role, text] : {std::pair{"user", question}, std::pair{"assistant", answer}}) {
      auto m = d.db->insert_message(d.conversation_id, role, text, std::format("2024-05-01T10:{:02}:00+00:00", added.size()),
                                    std::nullopt);
      ASSERT_TRUE(m) << m.error();
      added.push_back(*m);
    }
  }
  auto summary = chat::compact_conversation(*d.db, d.runtime, d.compact, d.events, d.conversation_id, std::nullopt);
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(summary->content, "Résumé des échanges.");
  ASSERT_EQ(chats().size(), 1u);
  const Json c = chats().at(0);
  EXPECT_LE(c["prompt_tokens"].get<int>() + 700, static_cast<int>(slot));
  EXPECT_GT(c["prompt_tokens"].get<int>(), static_cast<int>(slot) / 2) << "the transcript uses the room it has";
  // Dated just before the first message it left out, which stays after it for the model.
  auto listed = d.db->list_messages(d.conversation_id);
  ASSERT_TRUE(listed);
  std::size_t at = 0;
  while ((*listed)[at].role != "summary") ++at;
  ASSERT_LT(at, added.size());
  EXPECT_GT(at, 2u);
  EXPECT_EQ(c["body"]["messages"][0]["content"].get<std::string>().find(added[at].content), std::string::npos);
}

// A summary the model did not end itself is no summary: nothing is stored.
TEST_F(ContextTest, ACutSummaryIsAFailureAndStoresNothing) {
  for (Json finish : {Json("length"), Json()}) {
    ChatDouble d;
    d.start(Json::array({reply({"L'utilisateur a demandé des capitales : Ottawa pour le Canada, puis l'Aus"}, finish)}));
    ASSERT_TRUE(d.db->insert_message(d.conversation_id, "user", "Capitales ?", "2024-05-01T10:00:00+00:00", std::nullopt));
    ASSERT_TRUE(d.db->insert_message(d.conversation_id, "assistant", "Ottawa, Canberra.", "2024-05-01T10:00:01+00:00", std::nullopt));
    auto summary = chat::compact_conversation(*d.db, d.runtime, d.compact, d.events, d.conversation_id, std::nullopt);
    ASSERT_FALSE(summary) << finish;
    EXPECT_EQ(summary.error(), "compactage impossible (réponse inachevée du modèle)") << finish;
    EXPECT_EQ(d.db->list_messages(d.conversation_id)->size(), 2u) << finish;
    EXPECT_TRUE(d.events.of("chat:compacted").empty()) << finish;
  }
}

}  // namespace
}  // namespace quorel
