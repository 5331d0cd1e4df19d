// The catalog's thinking families against the real llama-server: tiny models with the Gemma 4 and
// Qwen3.5 templates of the pinned tree (tests/models/make_tiny_gguf.py), which think unless a
// request turns it off; the server streams the thought as "reasoning_content" and counts it
// against max_tokens. For each family and each reasoning setting ("thinking_mode" auto, on, off):
// a turn ends with text, a cut reply is continued and joined exactly, a compaction and a fact
// proposal succeed, the counts the application takes are the server's, and a model that thinks
// past the room still gives a stored reply within a few requests. The conversations are shaped
// as people's: short questions, replies of a few hundred tokens.
#include <gtest/gtest.h>

#include <iostream>
#include <tuple>

#include "db/db.hpp"
#include "runtime/runtime_state.hpp"
#include "support/real_chat_fixture.hpp"
#include "util/text.hpp"

namespace quorel {
namespace {

namespace fs = std::filesystem;
using Family = realtest::RealChatModel;

// A reply as a model writes them, of a few hundred tokens; `n` keeps two replies apart.
std::string long_reply(int n) {
  static constexpr const char* said[] = {
      "Le train direct part de la gare de Lyon à {} heures et met à peu près deux heures.",
      "Les billets coûtent moins cher quand on les prend {} semaines à l'avance, surtout en mai.",
      "Pensez à vérifier les travaux annoncés sur la ligne, en particulier le week-end du {}.",
      "Une carte de réduction se rentabilise en général dès le {}e trajet de l'année.",
      "Pour les bagages, rien n'est imposé, mais une valise de {} kilos reste facile à porter.",
      "Si le train arrive avec plus de {} minutes de retard, une partie du billet est remboursée.",
  };
  std::string out;
  for (int i = 0; i < 14; ++i) {
    std::string sentence = said[(n + i) % std::size(said)];
    sentence.replace(sentence.find("{}"), 2, std::to_string(3 + (n * 5 + i * 7) % 24));
    out += sentence;
    out += i % 5 == 4 ? "\n\n" : " ";
  }
  return std::string(text::trim_end(out));
}

// Two earlier exchanges, then the question asked now (about twelve words each).
const std::vector<std::pair<std::string, std::string>> earlier_exchanges = {
    {"Quel train me conseilles-tu pour aller de Paris à Lyon samedi matin ?", long_reply(1)},
    {"Et combien coûte en général un aller simple réservé un mois avant ?", long_reply(2)},
};
constexpr const char* question = "Et pour revenir le dimanche soir, que me conseilles-tu de faire au juste ?";

Json people_messages() {
  Json messages = Json::array();
  for (const auto& [asked, replied] : earlier_exchanges) {
    messages.push_back(Json{{"role", "user"}, {"content", asked}});
    messages.push_back(Json{{"role", "assistant"}, {"content", replied}});
  }
  messages.push_back(Json{{"role", "user"}, {"content", question}});
  return messages;
}

using Case = std::tuple<Family, const char*>;  // the family, the "thinking_mode" setting

class ThinkingRealTest : public realtest::RealChatTest, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    RealChatTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(state.db->set_setting("thinking_mode", std::get<1>(GetParam())));
  }
  fs::path model_to_start() const override { return files.*(std::get<0>(GetParam()).model); }
  std::string mode() const { return std::get<1>(GetParam()); }

  // Body overrides under which the model, whenever it thinks, thinks past any room: its
  // thought's end is banned (a bias the model's own rules cannot outweigh).
  Json thinking_past_the_room(long max_tokens) {
    auto tokens = counts().tokenize(std::get<0>(GetParam()).thought_end);
    EXPECT_TRUE(tokens && tokens->size() == 2) << "the start token, then the mark";  // as the server reads a prompt
    const std::int64_t end = tokens && !tokens->empty() ? tokens->back() : -1;
    return Json{{"max_tokens", max_tokens}, {"logit_bias", Json::array({Json::array({end, -100})})}};
  }
  void store_earlier_exchanges() {
    for (const auto& [asked, replied] : earlier_exchanges) {
      ASSERT_TRUE(state.db->add_message(conversation_id, "user", asked));
      ASSERT_TRUE(state.db->add_message(conversation_id, "assistant", replied));
    }
  }
  // The streamed requests sent since the `from`-th.
  std::vector<Json> requests_since(std::size_t from) const {
    auto all = chat_requests();
    return std::vector<Json>(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
  }
  // A request as the application sent it, answered whole by the server, as {content, usage}.
  Json answered_whole(Json body) {
    body["stream"] = false;
    body.erase("stream_options");
    auto res = post_completion(body);
    EXPECT_TRUE(res && res->status == 200) << (res ? res->body : res.error());
    if (!res || res->status != 200) return Json::object();
    Json doc = Json::parse(res->body, nullptr, false);
    return Json{{"content", doc["choices"][0]["message"].value("content", "")}, {"usage", doc["usage"]}};
  }
  // The count the application takes of a request it sends (for sizing it, or what it frames).
  Result<std::uint32_t> counted_for(const Json& body) {
    return counts().prompt_tokens(body["messages"], body.value("chat_template_kwargs", Json()));
  }
};

// A turn ends with text the user can read, stored as streamed.
TEST_P(ThinkingRealTest, ATurnEndsWithText) {
  write_overrides(Json{{"max_tokens", 24}});
  start_turn(Json{{"messages", people_messages()}});
  ASSERT_TRUE(wait_for_turn()) << dump_compact(names());
  const auto errors = of("chat:error");
  std::cout << "[ turn ] " << chat_requests().size() << " requests, " << (errors.empty() ? "done" : dump_compact(errors)) << "\n";
  ASSERT_TRUE(errors.empty()) << dump_compact(errors);
  const Json id = finish();
  const std::string content = of("chat:done").at(0)["content"];
  EXPECT_FALSE(text::trim(content).empty());
  EXPECT_EQ(stored(id), content);
}

// A stored reply continued from its text as it stands, leading and trailing blanks included:
// the server writes on from that text, and the reply becomes exactly that text followed by what
// the server added, nothing lost or doubled at the seam.
TEST_P(ThinkingRealTest, ACutReplyIsContinuedAndJoinedExactly) {
  write_overrides(Json{{"max_tokens", 6}});
  for (const std::string cut : {"Pour le retour, le plus simple est de", "  Espace devant", "Fin de ligne  \n"}) {
    SCOPED_TRACE(dump_compact(Json(cut)));
    events.clear();
    auto message = state.db->add_message(conversation_id, "assistant", cut);
    ASSERT_TRUE(message);
    const std::size_t before = chat_requests().size();
    start_turn(Json{{"messages", people_messages()}, {"continueMessageId", message->id}, {"continuationBudget", 1}});
    ASSERT_TRUE(wait_for_turn()) << dump_compact(names());
    ASSERT_TRUE(of("chat:error").empty()) << dump_compact(of("chat:error"));
    finish();
    const auto sent = requests_since(before);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["messages"].back(), (Json{{"role", "assistant"}, {"content", cut}}));
    // What the server adds to that request, its own answer whole: it writes the text it was
    // given again first (the pinned server leaves out leading blanks there for some families).
    const std::string whole = answered_whole(sent[0]).value("content", "");
    const std::string_view echo = whole.starts_with(cut) ? std::string_view(cut) : text::trim_start(cut);
    ASSERT_TRUE(whole.starts_with(echo)) << dump_compact(Json(whole));
    const std::string joined = cut + whole.substr(echo.size());
    const Json done = of("chat:done").at(0);
    const std::string expected = done["unfinished"].get<bool>() ? std::string(text::trim_end(joined)) + "..." : joined;
    std::cout << "[ continued ] " << dump_compact(Json(cut)) << " -> " << dump_compact(done["content"]) << "\n";
    EXPECT_EQ(done["content"], expected);
    EXPECT_EQ(stored(message->id), expected);
  }
}

// The page's compaction of a conversation whose model thinks past any room when it thinks.
TEST_P(ThinkingRealTest, ACompactionSucceeds) {
  store_earlier_exchanges();
  write_overrides(thinking_past_the_room(160));
  auto summary = run("compact_chat", Json{{"conversationId", conversation_id}, {"beforeMessageId", nullptr}});
  const auto sent = chat_requests();
  std::cout << "[ compaction ] " << (summary ? "stored" : summary.error()) << "; kwargs "
            << (sent.empty() ? "-" : dump_compact(sent.back().value("chat_template_kwargs", Json()))) << "\n";
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ((*summary)["role"], "summary");
  EXPECT_FALSE(text::trim((*summary)["content"].get<std::string>()).empty());
}

// A fact proposal with the answer's schema, from a model that thinks past any room when it thinks.
TEST_P(ThinkingRealTest, AFactProposalSucceeds) {
  auto project = state.db->create_project("Voyage", "");
  ASSERT_TRUE(project);
  ASSERT_TRUE(state.db->set_conversation_project(conversation_id, project->id));
  store_earlier_exchanges();
  write_overrides(thinking_past_the_room(400));
  auto facts = run("propose_project_memory_facts", Json{{"projectId", project->id}});
  std::cout << "[ facts ] " << (facts ? dump_compact(*facts) : facts.error()) << "\n";
  if (!facts) ASSERT_EQ(facts.error(), "Aucune nouvelle préférence trouvée");
  else EXPECT_TRUE(facts->is_array() && !facts->empty()) << dump_compact(*facts);
  const auto sent = chat_requests();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back()["response_format"]["type"], "json_schema");
}

// What the application counts of each request it sends (a turn's passes, a continuation, a
// compaction) is what the server counts of that same request.
TEST_P(ThinkingRealTest, TheCountsAreTheServers) {
  store_earlier_exchanges();
  write_overrides(Json{{"max_tokens", 8}, {"ignore_eos", true}});
  // Its answer is cut at 8 tokens (no summary then): only its request is counted here.
  (void)run("compact_chat", Json{{"conversationId", conversation_id}, {"beforeMessageId", nullptr}});
  start_turn(Json{{"messages", people_messages()}, {"continuationBudget", 1}});
  ASSERT_TRUE(wait_for_turn()) << dump_compact(names());
  turn.get();
  const auto sent = chat_requests();
  ASSERT_GE(sent.size(), 3u);
  for (std::size_t i = 0; i < sent.size(); ++i) {
    auto counted = counted_for(sent[i]);
    ASSERT_TRUE(counted) << counted.error();
    const Json usage = answered_whole(sent[i])["usage"];
    std::cout << "[ request " << i << " ] kwargs " << dump_compact(sent[i].value("chat_template_kwargs", Json()))
              << ": counted " << *counted << ", server " << dump_compact(usage.value("prompt_tokens", Json())) << "\n";
    EXPECT_EQ(Json(*counted), usage.value("prompt_tokens", Json())) << "request " << i;
  }
}

// At 8k with the lowest reply length, a model that thinks past the room of every pass: the turn
// still ends with stored text, after no more than a pass or two without any, never eight passes
// of thought.
TEST_P(ThinkingRealTest, AModelThinkingPastTheRoomStillGivesAStoredReply) {
  ASSERT_TRUE(state.db->set_setting("max_tokens", "1024"));
  write_overrides(thinking_past_the_room(32));
  start_turn(Json{{"messages", people_messages()}});
  ASSERT_TRUE(wait_for_turn()) << dump_compact(names());
  const auto sent = chat_requests();
  const auto without_text = std::count_if(sent.begin(), sent.end(), [](const Json& body) {
    return body["messages"].back()["role"] != "assistant";  // no reply text to go on from yet
  });
  const auto errors = of("chat:error");
  std::cout << "[ past the room ] " << sent.size() << " requests, " << without_text << " without reply text; "
            << (errors.empty() ? "done" : dump_compact(errors)) << "\n";
  ASSERT_TRUE(errors.empty()) << dump_compact(errors);
  const Json id = finish();
  EXPECT_FALSE(text::trim(stored(id)).empty());
  EXPECT_LE(without_text, 2);
}

INSTANTIATE_TEST_SUITE_P(Families, ThinkingRealTest,
                         ::testing::Combine(::testing::Values(realtest::gemma4, realtest::qwen35),
                                            ::testing::Values("auto", "on", "off")),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
                         });

}  // namespace
}  // namespace quorel
