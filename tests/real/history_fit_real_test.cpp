// How much history a request keeps, against the real llama-server, on each of the tier's chat
// models (ChatML, and the Gemma 4 and Qwen3.5 templates of the thinking families): a long
// conversation keeps the most recent exchanges that fit, and a short message after one too long
// for the context is answered without it. Every count is the server's, taken with the request's
// own template arguments. The thinking models run with the reasoning setting "off", so each turn
// is a short reply of text and the request is sized for the reply alone.
#include <gtest/gtest.h>

#include <chrono>
#include <format>
#include <iostream>
#include <optional>
#include <utility>

#include "chat/context_fit.hpp"
#include "chat/messages.hpp"
#include "chat/turn.hpp"
#include "db/db.hpp"
#include "support/real_chat_fixture.hpp"
#include "util/text.hpp"

namespace quorel {
namespace {

namespace fs = std::filesystem;
using realtest::RealChatModel;

class HistoryFitRealTest : public realtest::RealChatTest, public ::testing::WithParamInterface<RealChatModel> {
 protected:
  void SetUp() override {
    RealChatTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (GetParam().thought_end) {
      ASSERT_TRUE(state.db->set_setting("thinking_mode", "off"));
    }
    // Each reply a few tokens: the tests are about what the request holds.
    write_overrides(Json{{"max_tokens", 4}});
  }
  fs::path model_to_start() const override { return files.*(GetParam().model); }
  const char* model() const { return GetParam().name; }

  // The ended turn's one request, with its prompt as the server counts it; none (and a failure
  // said) unless the turn sent one request and ended with text.
  struct Sent {
    Json request;
    std::uint32_t prompt_tokens = 0;
  };
  std::optional<Sent> sent_by_the_turn(std::size_t requests_before) {
    const Json id = finish();
    const auto errors = of("chat:error");
    const auto requests = chat_requests();
    EXPECT_TRUE(errors.empty()) << dump_compact(errors);
    EXPECT_TRUE(id.is_string() && !text::trim(stored(id)).empty()) << "the turn ends with text";
    EXPECT_EQ(requests.size(), requests_before + 1);
    if (!errors.empty() || of("chat:done").empty() || requests.size() != requests_before + 1) return std::nullopt;
    auto prompt = counts().prompt_tokens(requests.back()["messages"], kwargs_of(requests.back()));
    EXPECT_TRUE(prompt) << prompt.error();
    if (!prompt) return std::nullopt;
    return Sent{requests.back(), *prompt};
  }
  static Json kwargs_of(const Json& request) { return request.value("chat_template_kwargs", Json()); }
  // The tokens of a text alone, without the start token the server puts before a prompt.
  std::size_t text_tokens(const std::string& text) {
    auto with = counts().tokenize(text);
    auto start = counts().tokenize("");
    return with && start ? with->size() - start->size() : 0;
  }
};

// A conversation's messages as the page sends them: its system text, exchanges, a new question.
Json page_messages(const std::vector<std::pair<std::string, std::string>>& exchanges, std::size_t from,
                   const Json& system, const std::string& question) {
  Json out = Json::array({system});
  for (std::size_t i = from; i < exchanges.size(); ++i) {
    out.push_back(Json{{"role", "user"}, {"content", exchanges[i].first}});
    out.push_back(Json{{"role", "assistant"}, {"content", exchanges[i].second}});
  }
  out.push_back(Json{{"role", "user"}, {"content", question}});
  return out;
}

// Short questions (12 words) and long replies (about 600 tokens), as people have them, at the 8k
// preset with the lowest reply length: the request keeps the most recent exchanges that leave
// the reply its room (the setting or a quarter of the slot, whichever is smaller), not one
// fewer. The figures are printed beside the tokens of the whole conversation.
TEST_P(HistoryFitRealTest, ALongConversationKeepsTheRecentExchangesThatFit) {
  constexpr std::uint32_t reply_cap = 1024;
  ASSERT_TRUE(state.db->set_setting("max_tokens", std::to_string(reply_cap)));
  auto c = counts();
  auto slot = c.slot_context();
  ASSERT_TRUE(slot) << slot.error();
  const std::uint32_t room = std::min(reply_cap, *slot / 4) + chat::context_margin;
  auto sentence = [](std::size_t i, int k) {
    return std::format("Le train {} part de la gare {} le matin et roule vers la mer pendant {} heures. ", i, k, k % 9 + 2);
  };
  auto per_sentence = c.tokenize(sentence(0, 0) + sentence(0, 1));
  ASSERT_TRUE(per_sentence) << per_sentence.error();
  const int sentences = static_cast<int>(2 * 600 / per_sentence->size());
  std::vector<std::pair<std::string, std::string>> exchanges;
  for (std::size_t i = 0; i < 40; ++i) {
    std::string reply;
    for (int k = 0; k < sentences; ++k) reply += sentence(i, k);
    exchanges.emplace_back(std::format("Que penses-tu du voyage {} en train vers la mer cet été ?", i), reply);
  }
  std::cout << "[ history " << model() << " ] replies of " << text_tokens(exchanges[0].second) << " tokens, slot "
            << *slot << ", reply room " << room << "\n";

  const Json system{{"role", "system"}, {"content", "Tu es un assistant de voyage."}};
  for (std::size_t n : {12u, 20u, 40u}) {
    SCOPED_TRACE(std::format("{} exchanges", n));
    const std::vector<std::pair<std::string, std::string>> said(exchanges.begin(), exchanges.begin() + static_cast<long>(n));
    const std::string question = std::format("Et pour le voyage {} en train, que conseilles-tu de prendre avec soi ?", n);
    events.clear();
    const std::size_t before = chat_requests().size();
    start_turn(Json{{"messages", page_messages(said, 0, system, question)}, {"continuationBudget", 0}});
    ASSERT_TRUE(wait_for_turn()) << dump_compact(names());
    const auto turn_sent = sent_by_the_turn(before);
    ASSERT_TRUE(turn_sent);
    const auto& [request, prompt] = *turn_sent;
    const Json& sent = request["messages"];
    const Json kwargs = kwargs_of(request);

    // The most recent exchanges that fit, the turn's system message in front.
    const Json turn_system = sent[0];
    auto tokens_from = [&](std::size_t from) { return c.prompt_tokens(page_messages(said, from, turn_system, question), kwargs); };
    std::size_t fit_from = 0;
    std::uint32_t fit_tokens = 0, one_more = 0;  // one_more: with the next older exchange too
    for (; fit_from <= n; ++fit_from) {
      auto t = tokens_from(fit_from);
      ASSERT_TRUE(t) << t.error();
      one_more = std::exchange(fit_tokens, *t);
      if (fit_tokens + room <= *slot) break;
    }
    const auto counting = std::chrono::steady_clock::now();
    auto whole = tokens_from(0);
    ASSERT_TRUE(whole);
    const auto count_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - counting);
    std::cout << "[ history " << model() << " ] " << n << " exchanges (" << *whole << " tokens, counted in "
              << count_ms.count() << " ms), kwargs " << dump_compact(kwargs) << ": sent " << prompt << " tokens, "
              << (sent.size() - 2) / 2 << " exchanges; the " << n - fit_from << " most recent that fit: " << fit_tokens
              << " tokens (one more: " << (fit_from > 0 ? std::to_string(one_more) : "-") << ")\n";
    EXPECT_EQ(sent, page_messages(said, fit_from, turn_system, question));
    EXPECT_LE(prompt + room, *slot);
    EXPECT_LT(fit_from, n) << "some history fits";
  }
}

// A message too long for the context, or over the character cap, stays in the thread
// unanswered; the shorter message the user sends next is answered without it.
TEST_P(HistoryFitRealTest, AShortMessageAfterATooLongOneIsAnswered) {
  std::string over_context;
  for (int i = 0; i < 1'200; ++i) over_context += std::format("Le chat {} dort sur le canapé du salon. ", i);
  auto tokens = counts().tokenize(over_context);
  ASSERT_TRUE(tokens);
  ASSERT_GT(tokens->size(), 8192u);
  const std::string over_cap(410'000, 'a');
  const Json shorter{{"role", "user"}, {"content", "Bonjour, tu m'entends ?"}};
  auto user = [](const std::string& text) { return Json{{"role", "user"}, {"content", text}}; };
  const struct {
    const char* name;
    Json messages;
    std::string refused;
  } cases[] = {
      {"too long for the context", Json::array({user(over_context)}), chat::message_over_context_text},
      {"a short one after it", Json::array({user(over_context), shorter}), ""},
      {"over the character cap", Json::array({user(over_cap)}), chat::message_too_long_text},
      {"a short one after that", Json::array({user(over_cap), shorter}), ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    events.clear();
    const std::size_t before = chat_requests().size();
    start_turn(Json{{"messages", k.messages}, {"continuationBudget", 0}});
    ASSERT_TRUE(wait_for_turn()) << dump_compact(names());
    if (!k.refused.empty()) {
      auto result = turn.get();
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), k.refused);
      EXPECT_EQ(chat_requests().size(), before);
      continue;
    }
    const auto turn_sent = sent_by_the_turn(before);
    if (!turn_sent) continue;
    const auto& [request, prompt] = *turn_sent;
    const Json& sent = request["messages"];
    const Json done = of("chat:done").at(0);
    const std::string reply = done["content"];
    std::cout << "[ short after long " << model() << " ] " << k.name << ": sent " << sent.size() << " messages, "
              << prompt << " tokens, kwargs " << dump_compact(kwargs_of(request)) << "; reply of " << reply.size()
              << " bytes, " << text_tokens(reply) << " tokens" << (done["unfinished"].get<bool>() ? " (cut)" : "")
              << ": " << dump_compact(Json(reply)) << "\n";
    EXPECT_EQ(sent.back(), shorter);
    EXPECT_EQ(sent.size(), 2u) << "the system message and the short one";
  }
}

INSTANTIATE_TEST_SUITE_P(Models, HistoryFitRealTest,
                         ::testing::Values(realtest::chatml, realtest::gemma4, realtest::qwen35),
                         [](const ::testing::TestParamInfo<RealChatModel>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorel
