// Models that think before they answer, against the llama-server double: the thoughts stream
// apart from the text ("reasoning_content") and take the request's max_tokens. A turn whose
// thoughts fill a pass asks for the answer alone, in every reasoning setting; summaries and fact
// proposals always ask for the answer alone.
#include <gtest/gtest.h>

#include "chat/compaction.hpp"
#include "chat/memory_facts.hpp"
#include "chat/turn.hpp"
#include "support/chat_fixture.hpp"

namespace quorel {
namespace {

using chattest::ChatDouble;

const Json thinking_off{{"enable_thinking", false}};

// A streamed answer: thoughts (one event each), then text, then how it ended.
Json answer(std::vector<std::string> thoughts, std::vector<std::string> text, Json finish) {
  Json raw = Json::array();
  for (const auto& t : thoughts)
    raw.push_back("data: " + dump_compact(Json{{"choices", {{{"index", 0}, {"delta", {{"reasoning_content", t}}}}}}}));
  return Json{{"raw", raw}, {"chunks", text}, {"finish_reason", finish}};
}
const Json thought_past_the_room = answer({"Voyons.", " Il faut", " peser chaque mot"}, {}, "length");

struct Case {
  const char* what;
  Json script;
  std::size_t requests;
  std::string error;  // empty: the turn ends with `text`, finished
  std::string text;
};

class ChatThinkingTest : public ::testing::TestWithParam<const char*> {
 protected:
  ChatDouble d;
};

// For each setting: the thoughts never reach the text; a pass cut while the model still thought
// is followed by requests that turn thinking off, so the turn ends with text after two requests;
// a model that thinks past the room even then is told as such, not as a model that said nothing.
TEST_P(ChatThinkingTest, AReplyCutWhileThinkingIsAskedForTheAnswerAlone) {
  const Case cases[] = {
      {"thinks, then answers in the same request",
       Json::array({answer({"Je réfléchis."}, {"Bonjour", " !"}, "stop")}), 1, "", "Bonjour !"},
      {"thinks past the room, then answers",
       Json::array({thought_past_the_room, answer({}, {"La réponse."}, "stop")}), 2, "", "La réponse."},
      {"thinks past the room, then answers past it too",
       Json::array({thought_past_the_room, answer({}, {"Le début"}, "length"), answer({}, {" et la fin."}, "stop")}), 3,
       "", "Le début et la fin."},
      {"thinks past the room whatever it is asked", Json::array({thought_past_the_room}), 2, chat::thought_only_text, ""},
      {"writes nothing at all, thinking or not", Json::array({answer({}, {}, "length")}), 2, chat::no_reply_text, ""},
  };
  ASSERT_TRUE(d.db->set_setting("thinking_mode", GetParam()));
  d.start(Json::array({answer({}, {"ok."}, "stop")}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    d.rescript(c.script);
    d.events.clear();
    const std::size_t before = d.chat_bodies().size();
    chat::ChatTurnRequest request{d.conversation_id, {{"user", "Pourquoi le ciel est-il bleu ?"}}, std::nullopt, {}, std::nullopt};
    auto id = chat::stream_chat(d.services(), std::move(request));
    std::vector<Json> bodies = d.chat_bodies();
    bodies.erase(bodies.begin(), bodies.begin() + static_cast<std::ptrdiff_t>(before));
    ASSERT_EQ(bodies.size(), c.requests);
    for (std::size_t i = 1; i < bodies.size(); ++i) {
      EXPECT_EQ(bodies[i]["chat_template_kwargs"], thinking_off) << "request " << i + 1;
      EXPECT_EQ(bodies[i]["thinking_budget_tokens"], 0) << "request " << i + 1;
    }
    if (!c.error.empty()) {
      ASSERT_FALSE(id);
      EXPECT_EQ(id.error(), c.error);
      ASSERT_EQ(d.events.of("chat:error").size(), 1u);
      EXPECT_EQ(d.events.of("chat:error")[0]["error"], c.error);
      auto left = d.db->list_messages(d.conversation_id);
      ASSERT_TRUE(left);
      EXPECT_TRUE(left->empty());
      continue;
    }
    ASSERT_TRUE(id) << id.error();
    auto done = d.events.of("chat:done");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0]["content"], c.text);
    EXPECT_EQ(done[0]["unfinished"], false);
    auto stored = d.db->get_message(*id);
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ((*stored)->content, c.text);
    EXPECT_FALSE((*stored)->unfinished);
    ASSERT_TRUE(d.db->delete_message(*id));
  }
}

// Whatever the setting, a summary and a fact proposal ask for the answer alone: a model's
// thoughts would take the tokens their answer needs.
TEST_P(ChatThinkingTest, SummariesAndFactProposalsTurnThinkingOff) {
  ASSERT_TRUE(d.db->set_setting("thinking_mode", GetParam()));
  d.start(Json::array({answer({}, {"Résumé."}, "stop"), answer({}, {R"({"facts":["Code en Rust"]})"}, "stop")}));
  auto p = d.db->create_project("Projet", "");
  ASSERT_TRUE(p);
  ASSERT_TRUE(d.db->set_conversation_project(d.conversation_id, p->id));
  for (auto [role, text] : {std::pair{"user", "Je code en Rust."}, std::pair{"assistant", "Noté."},
                            std::pair{"user", "Je livre avant juin."}, std::pair{"assistant", "D'accord."}})
    ASSERT_TRUE(d.db->add_message(d.conversation_id, role, text));
  auto summary = chat::compact_conversation(*d.db, d.runtime, d.compact, d.events, d.conversation_id, std::nullopt);
  ASSERT_TRUE(summary) << summary.error();
  auto facts = chat::propose_project_memories(*d.db, d.runtime, d.generation, d.compact, p->id);
  ASSERT_TRUE(facts) << facts.error();
  auto bodies = d.chat_bodies();
  ASSERT_EQ(bodies.size(), 2u);
  for (const auto& body : bodies) {
    EXPECT_EQ(body["chat_template_kwargs"], thinking_off);
    EXPECT_EQ(body["thinking_budget_tokens"], 0);
  }
}

INSTANTIATE_TEST_SUITE_P(EachSetting, ChatThinkingTest, ::testing::Values("auto", "on", "off"));

}  // namespace
}  // namespace quorel
