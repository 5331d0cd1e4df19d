// The chat turn against the llama-server double: streaming, saves, continuation passes,
// retries, stops, continued messages, the request body and every error path's events.
#include <gtest/gtest.h>

#include <thread>

#include "chat/server_errors.hpp"
#include "chat/turn.hpp"
#include "support/chat_fixture.hpp"
#include "util/text.hpp"

namespace quorel {
namespace {

using chattest::ChatDouble;
using chattest::CountingStore;

Json turn(std::vector<std::string> chunks, Json finish = "stop") {
  return Json{{"chunks", chunks}, {"finish_reason", finish}};
}

class ChatTurnTest : public ::testing::Test {
 protected:
  chat::ChatTurnRequest request(std::string text = "Bonjour ?") {
    return {d.conversation_id, {{"system", "Tu es utile."}, {"user", std::move(text)}}, std::nullopt, {}, std::nullopt};
  }
  Result<std::string> run(chat::ChatTurnRequest r) { return chat::stream_chat(d.services(), store, std::move(r)); }
  Result<std::string> run() { return run(request()); }
  std::string stored(const std::string& id) {
    auto m = d.db->get_message(id);
    return m && *m ? (*m)->content : "<gone>";
  }
  std::string token_text() {
    std::string all;
    for (auto& t : d.events.of("chat:token")) all += t["token"].get<std::string>();
    return all;
  }

  ChatDouble d;
  CountingStore store{*d.db};
};

TEST_F(ChatTurnTest, StreamsSavesEveryFourHundredBytesAndSendsEventsInOrder) {
  d.start(Json::array({turn(std::vector<std::string>(100, "abcdefghi "))}));
  auto id = run();
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(store.saves, 3);  // at 400 and 800 bytes of growth, then the final text
  auto names = d.events.names();
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names.front(), "chat:start");
  EXPECT_EQ(names.back(), "chat:done");
  EXPECT_EQ(std::count(names.begin(), names.end(), "chat:token"), 100);
  auto done = d.events.of("chat:done").at(0);
  EXPECT_EQ(done.dump(), Json({{"conversation_id", d.conversation_id}, {"message_id", *id},
                               {"content", done["content"]}, {"truncated", false}, {"cancelled", false},
                               {"usage", {{"used", done["usage"]["used"]}, {"total", 32768}}}}).dump());
  EXPECT_GT(done["usage"]["used"].get<int>(), 100);  // the reply's own hundred words at least
  EXPECT_EQ(token_text(), done["content"]);
  EXPECT_EQ(stored(*id), done["content"]);
  EXPECT_EQ(d.chat_bodies().size(), 1u);
  auto requests = d.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_TRUE(requests.back()["authorized"]);  // the per-spawn key went with the request
}

TEST_F(ChatTurnTest, LengthOnEveryPassStopsAfterEightRequestsEachWithinTheContext) {
  d.db->set_setting("context_size", "8192");
  d.db->set_setting("max_tokens", "1024");
  d.start(Json::array({turn({"un mot de plus, encore et encore, sans fin aucune "}, "length")}), 8192);
  auto id = run(request(std::string(21'000, 'q')));
  ASSERT_TRUE(id) << id.error();
  auto bodies = d.chat_bodies();
  ASSERT_EQ(bodies.size(), 8u);
  for (std::size_t i = 1; i < bodies.size(); ++i) {
    const Json& msgs = bodies[i]["messages"];
    ASSERT_GE(msgs.size(), 4u);
    EXPECT_EQ(msgs[msgs.size() - 2]["role"], "assistant");
    EXPECT_EQ(msgs.back()["role"], "user");
    EXPECT_TRUE(msgs.back()["content"].get<std::string>().starts_with("Continuez exactement"));
  }
  // Counted in the model's tokens: the prompt and the reply's room stay inside the slot.
  for (const auto& chat : d.fake.records("chat"))
    EXPECT_LT(chat["prompt_tokens"].get<int>() + chat["body"]["max_tokens"].get<int>(), 8192);
  auto done = d.events.of("chat:done").at(0);
  EXPECT_TRUE(done["truncated"]);
  EXPECT_TRUE(done["content"].get<std::string>().ends_with("..."));
}

TEST_F(ChatTurnTest, NaturalStopOnAWordIsNotContinued) {
  d.start(Json::array({turn({"Bonjour, je vais bien"})}));
  ASSERT_TRUE(run());
  EXPECT_EQ(d.chat_bodies().size(), 1u);
  auto done = d.events.of("chat:done").at(0);
  EXPECT_FALSE(done["truncated"]);
  EXPECT_EQ(done["content"], "Bonjour, je vais bien");
}

TEST_F(ChatTurnTest, NineteenLoadingAnswersThenAStreamSucceed) {
  Json script = Json::array();
  for (int i = 0; i < 19; ++i) script.push_back(Json{{"status", 503}});
  script.push_back(turn({"Prêt."}));
  d.start(script);
  auto id = run();
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(d.events.of("chat:done").at(0)["content"], "Prêt.");
}

TEST_F(ChatTurnTest, TwentyLoadingAnswersFailTheTurn) {
  d.start(Json::array({Json{{"status", 503}}}));
  auto id = run();
  const std::string text = "le modèle charge encore. Réessayez dans un instant.";
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error(), text);
  EXPECT_EQ(d.chat_bodies().size(), 20u);
  EXPECT_EQ(d.events.names(), (std::vector<std::string>{"chat:start", "chat:error"}));
  auto error = d.events.of("chat:error").at(0);
  EXPECT_EQ(error["error"], text);
  EXPECT_EQ(stored(error["message_id"]), "<gone>");
}

TEST_F(ChatTurnTest, StopMidStreamKeepsTheTextWithAnEllipsis) {
  Json t = turn({"Première ", "partie ", "puis ", "la ", "suite"});
  t["stall_after"] = 2;
  t["stall_ms"] = 300;
  d.start(Json::array({t}));
  d.events.on_event = [&](std::string_view name, const Json&) {
    if (name == "chat:token") d.generation.cancel.store(true);
  };
  auto id = run();
  ASSERT_TRUE(id) << id.error();
  auto done = d.events.of("chat:done").at(0);
  EXPECT_TRUE(done["cancelled"]);
  EXPECT_FALSE(done["truncated"]);
  EXPECT_TRUE(done["content"].get<std::string>().starts_with("Première"));
  EXPECT_TRUE(done["content"].get<std::string>().ends_with("..."));
  EXPECT_EQ(stored(*id), done["content"]);
  EXPECT_FALSE(d.generation.busy.load());
}

TEST_F(ChatTurnTest, StopBeforeTheFirstRequestRemovesTheBlankMessage) {
  d.start(Json::array({turn({"jamais"})}));
  d.events.on_event = [&](std::string_view name, const Json&) {
    if (name == "chat:start") d.generation.cancel.store(true);
  };
  auto id = run();
  ASSERT_TRUE(id) << id.error();
  EXPECT_TRUE(d.chat_bodies().empty());
  auto done = d.events.of("chat:done").at(0);
  EXPECT_EQ(done["content"], "");
  EXPECT_TRUE(done["cancelled"]);
  EXPECT_EQ(stored(*id), "<gone>");
}

TEST_F(ChatTurnTest, StopBeforeALaterPassKeepsTheTextAlreadyWritten) {
  d.start(Json::array({turn({"Il fait beau et"}, "length"), Json{{"status", 503}}}));
  store.on_save = [&](int, std::string_view) { d.generation.cancel.store(true); };  // the save between passes
  auto id = run();
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(d.chat_bodies().size(), 1u);
  auto done = d.events.of("chat:done").at(0);
  EXPECT_EQ(done["content"], "Il fait beau et...");
  EXPECT_TRUE(done["cancelled"]);
  EXPECT_FALSE(done["truncated"]);
  EXPECT_EQ(stored(*id), "Il fait beau et...");
}

TEST_F(ChatTurnTest, ARefusedSecondCallKeepsTheRunningTurnsStop) {
  d.generation.busy.store(true);
  d.generation.cancel.store(true);
  auto id = run();
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error(), "une réponse est déjà en cours");
  EXPECT_TRUE(d.generation.cancel.load());
  EXPECT_TRUE(d.generation.busy.load());
  EXPECT_TRUE(d.events.events().empty());
}

TEST_F(ChatTurnTest, ContinuesAStoredMessage) {
  d.start(Json::array({turn({"Une pomme."})}));
  auto m = d.db->add_message(d.conversation_id, "assistant", "Voici la liste:...");
  ASSERT_TRUE(m);
  auto r = request();
  r.continue_message_id = m->id;
  auto id = run(r);
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(*id, m->id);
  EXPECT_EQ(d.events.of("chat:start").at(0)["content"], "Voici la liste: ");
  auto body = d.chat_bodies().at(0);
  const Json& msgs = body["messages"];
  EXPECT_EQ(msgs[msgs.size() - 2], (Json{{"role", "assistant"}, {"content", "Voici la liste:"}}));
  EXPECT_NE(msgs.back()["content"].get<std::string>().find("titre en gras"), std::string::npos);
  EXPECT_EQ(d.events.of("chat:done").at(0)["content"], "Voici la liste: Une pomme.");
  EXPECT_EQ(stored(m->id), "Voici la liste: Une pomme.");

  auto user = d.db->add_message(d.conversation_id, "user", "q");
  r.continue_message_id = user->id;
  EXPECT_EQ(run(r).error(), "message à poursuivre invalide");
  r.continue_message_id = "absent";
  EXPECT_EQ(run(r).error(), "message à poursuivre introuvable");
}

TEST_F(ChatTurnTest, ThinkingModeInTheBody) {
  d.start(Json::array({turn({"Oui."})}));
  const struct {
    const char* setting;
    Json kwargs;
  } cases[] = {{" OFF ", Json{{"enable_thinking", false}}}, {"on", Json{{"enable_thinking", true}}}, {"auto", nullptr}};
  for (const auto& c : cases) {
    d.db->set_setting("thinking_mode", c.setting);
    ASSERT_TRUE(run());
    Json body = d.chat_bodies().back();
    if (c.kwargs.is_null()) {
      EXPECT_FALSE(body.contains("chat_template_kwargs")) << c.setting;
      EXPECT_FALSE(body.contains("thinking_budget_tokens"));
    } else {
      EXPECT_EQ(body["chat_template_kwargs"], c.kwargs) << c.setting;
      EXPECT_EQ(body["thinking_budget_tokens"], c.kwargs["enable_thinking"] ? 2048 : 0);
    }
  }
}

TEST_F(ChatTurnTest, ImagesGoWithTheLastUserMessage) {
  d.start(Json::array({turn({"Un chat."})}));
  auto r = request();
  const std::string png = "data:image/png;base64,iVBORw0KGgo=";
  r.image_data_urls = {png, png, "data:text/plain;base64,AA", png, png};
  ASSERT_TRUE(run(r));
  Json content = d.chat_bodies().at(0)["messages"].back()["content"];
  ASSERT_TRUE(content.is_array());
  EXPECT_EQ(content.size(), 4u);  // the text and three images
  EXPECT_EQ(content[0]["text"], "Bonjour ?");

  d.events.clear();
  r.image_data_urls = {"data:image/png;base64," + std::string(8'000'000, 'A')};
  auto refused = run(r);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), chat::image_too_large_text);
  EXPECT_EQ(d.events.names(), (std::vector<std::string>{"chat:start", "chat:error"}));
  EXPECT_EQ(d.chat_bodies().size(), 1u);
}

TEST_F(ChatTurnTest, ErrorPathsSendStartThenError) {
  const struct {
    Json script;
    std::string error;
    std::string kept;  // the text left in the message; empty: the message is gone
  } cases[] = {
      {Json::array({Json{{"status", 400}, {"error", "bad"}}}),
       "erreur runtime (400): {\"error\":{\"code\":400,\"message\":\"bad\",\"type\":\"server_error\"}}", ""},
      {Json::array({Json{{"chunks", {"x"}}, {"error", "CUDA out of memory"}}}),
       "mémoire saturée côté modèle. Baissez le contexte ou réessayez.", "x..."},
      {Json::array({Json{{"chunks", Json::array()}, {"raw", {R"(data: {"error":"plain"})"}}}}),
       "erreur runtime: erreur runtime", ""},
      {Json::array({turn({"\xF0\x9F\x98\x80"})}), chat::no_reply_text, ""},
      {Json::array({turn({" ", "\n", "  \n"})}), chat::no_reply_text, ""},
      {Json::array({Json{{"status", 500}}}), chat::engine_failed_text, ""},
      {Json::array({Json{{"status", 500},
                         {"error", "image input is not supported - hint: if this is unexpected, you may need to "
                                   "provide the mmproj"}}}),
       chat::image_without_projector_text, ""},
  };
  for (const auto& c : cases) {
    ChatDouble fresh;
    fresh.start(c.script);
    CountingStore s{*fresh.db};
    auto r = request();
    r.conversation_id = fresh.conversation_id;
    auto id = chat::stream_chat(fresh.services(), s, std::move(r));
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error(), c.error);
    auto names = fresh.events.names();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "chat:start");
    EXPECT_EQ(names.back(), "chat:error");
    EXPECT_EQ(std::count(names.begin(), names.end(), "chat:done"), 0) << c.error;
    auto error = fresh.events.of("chat:error").at(0);
    EXPECT_EQ(error["error"], c.error);
    auto stored = fresh.db->get_message(error["message_id"].get<std::string>());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->has_value() ? (*stored)->content : "", c.kept) << c.error;
    EXPECT_EQ(error["content"], c.kept.empty() ? Json() : Json(c.kept)) << c.error;
    EXPECT_FALSE(fresh.generation.busy.load());
  }
}

TEST_F(ChatTurnTest, HealthFailureAfterStart) {
  // No server was started.
  auto id = run();
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error(), "runtime non démarré. Relancez une réponse.");
  EXPECT_EQ(d.events.names(), (std::vector<std::string>{"chat:start", "chat:error"}));
  auto invalid = run(chat::ChatTurnRequest{std::string(81, 'c'), {{"user", "q"}}, std::nullopt, {}, std::nullopt});
  EXPECT_EQ(invalid.error(), "conversation invalide");
}

TEST_F(ChatTurnTest, NullErrorAndCommentsInTheStreamAreIgnored) {
  Json t = Json{{"chunks", {" fin."}},
                {"raw",
                 {": keep-alive", "", R"(data: {"error":null,"choices":[{"delta":{"content":"Début"}}]})",
                  "data:[DONE]"}}};
  d.start(Json::array({t}));
  auto id = run();
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(d.events.of("chat:done").at(0)["content"], "Début fin.");
}


// Replies as a model streams them, a few characters per token, each case on a double of its
// own so that a needless continuation shows in its own request count.
struct StreamedReply {
  ChatDouble d;
  CountingStore store{*d.db};
  Result<std::string> run(const Json& script) {
    d.start(script);
    return chat::stream_chat(d.services(), store,
                             {d.conversation_id, {{"user", "Bonjour ?"}}, std::nullopt, {}, std::nullopt});
  }
  Json done() { return d.events.of("chat:done").at(0); }
};

std::string joined(const std::vector<std::string>& chunks) {
  std::string all;
  for (const auto& c : chunks) all += c;
  return all;
}

TEST(ChatTurnStreamed, AFinishedListItemIsNotContinued) {
  const std::vector<std::vector<std::string>> replies = {
      {"- Un", "\n- Le total", " est **", "42", "**"},
      {"- Un", "\n- Total", " : 12", " €"},
      {"- Un", "\n* Servir", " **bien", " frais**"},
      {"- Un", "\n- lancez", " `make", "`"},
      {"- Un", "\n- Hausse", " de 5", " %"},
  };
  for (const auto& chunks : replies) {
    StreamedReply r;
    auto id = r.run(Json::array({turn(chunks)}));
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(r.d.chat_bodies().size(), 1u) << joined(chunks);
    EXPECT_FALSE(r.done()["truncated"]) << joined(chunks);
    EXPECT_EQ(r.done()["content"], joined(chunks));
  }
}

// Numbers come a digit or two per token; in a continuation pass the list repair must not read
// a digit that goes on writing a number as a new item, and still splits glued quantities.
TEST(ChatTurnStreamed, NumbersStayWholeInAContinuedListItem) {
  const struct {
    std::vector<std::string> first, second;
    std::string want;
  } cases[] = {
      {{"- Préchauffer le four.\n- Cuire à"}, {" 1", "8", "0", " °C pendant 1", "5 minutes."},
       "- Préchauffer le four.\n- Cuire à 180 °C pendant 15 minutes."},
      {{"- Preheat the oven to"}, {" 3", "50", " °F for 1", "5 minutes."},
       "- Preheat the oven to 350 °F for 15 minutes."},
      {{"- Sucre en poudre pour"}, {" 1", "2", ",", "5", " g."}, "- Sucre en poudre pour 12,5 g."},
      {{"- 100 g de beurre\n"}, {"- 200 g farine - 3 oeufs"}, "- 100 g de beurre\n- 200 g farine\n- 3 oeufs"},
      {{"- 100 g de beurre\n"}, {"- 200 g farine 2 - 3 oeufs"}, "- 100 g de beurre\n- 200 g farine 2 - 3 oeufs"},
  };
  for (const auto& c : cases) {
    StreamedReply r;
    auto id = r.run(Json::array({turn(c.first, "length"), turn(c.second)}));
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(r.d.chat_bodies().size(), 2u) << c.want;
    EXPECT_EQ(r.done()["content"], c.want);
  }
}


// Only what shows as an emoji leaves a streamed reply: text symbols and code stay, and a symbol
// whose U+FE0F comes in the next token never reaches the page.
TEST(ChatTurnStreamed, EmojiGoWhileSymbolsAndCodeStay) {
  const std::vector<std::string> chunks = {
      "\xE2\x9C\x93 fait ", "\xF0\x9F\x9A\x80", " A \xE2\x86\x94 B, \xE2\x98\x85", "\xE2\x98\x85\xE2\x98\x86\n\n",
      "```py\nprint(\"", "\xE2\x98\x85\" * 5)  # \xF0\x9F\x9A\x80\n", "```\nPuis `\xE2\x9D\xAF ", "ls` et c'est tout \xE2\x9C\x94",
      "\xEF\xB8\x8F."};
  StreamedReply r;
  auto id = r.run(Json::array({turn(chunks)}));
  ASSERT_TRUE(id) << id.error();
  const std::string want =
      "\xE2\x9C\x93 fait  A \xE2\x86\x94 B, \xE2\x98\x85\xE2\x98\x85\xE2\x98\x86\n\n```py\nprint(\"\xE2\x98\x85\" * 5)  # "
      "\xF0\x9F\x9A\x80\n```\nPuis `\xE2\x9D\xAF ls` et c'est tout .";
  EXPECT_EQ(r.done()["content"], want);
  std::string tokens;
  for (auto& t : r.d.events.of("chat:token")) tokens += t["token"].get<std::string>();
  EXPECT_EQ(tokens, want);
  auto stored = r.d.db->get_message(*id);
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->content, want);
}

// The app's own server failing is told as such: neither a network failure nor the memory
// advice. A reply already under way keeps what the user read, ended as an unfinished reply,
// and "chat:error" carries that text beside the failure.
TEST(ChatTurnStreamed, ALocalServerFailureIsToldAsSuchAndKeepsTheTextAlreadyStreamed) {
  const std::string sse_head = R"(data: {"choices":[{"delta":{"content":")";
  const struct {
    const char* what;
    Json turn;
    std::string error;
    std::string kept;  // empty: the new message is gone
  } cases[] = {
      {"server dies mid-reply", Json{{"chunks", {"Voici le début", " de la réponse"}}, {"exit_after_chunks", true}},
       chat::engine_stopped_text, "Voici le début de la réponse..."},
      {"connection closed before the promised length",
       Json{{"chunks", {"Bonjour, voici"}}, {"truncate", true}, {"content_length", 100'000}}, chat::engine_stopped_text,
       "Bonjour, voici..."},
      {"server dies before any text", Json{{"chunks", Json::array()}, {"exit_after_chunks", true}},
       chat::engine_stopped_text, ""},
      {"an HTML page", Json{{"chunks", Json::array()}, {"raw", {"<!DOCTYPE html>", "<html><body>Bad gateway</body></html>"}}},
       chat::unreadable_reply_text, ""},
      {"a Content-Length that cuts the first line", Json{{"chunks", {"Bonjour."}}, {"content_length", 20}},
       chat::unreadable_reply_text, ""},
      {"a raw NUL in every line", Json{{"chunks", Json::array()}, {"raw", {sse_head + std::string("a\0b", 3) + "\"}}]}"}}},
       chat::unreadable_reply_text, ""},
      {"a lone surrogate escape", Json{{"chunks", Json::array()}, {"raw", {sse_head + "\\ud800\"}}]}"}}},
       chat::unreadable_reply_text, ""},
  };
  for (const auto& c : cases) {
    StreamedReply r;
    auto id = r.run(Json::array({c.turn}));
    ASSERT_FALSE(id) << c.what;
    EXPECT_EQ(id.error(), c.error) << c.what;
    auto errors = r.d.events.of("chat:error");
    ASSERT_EQ(errors.size(), 1u) << c.what;
    EXPECT_EQ(errors[0]["error"], c.error) << c.what;
    EXPECT_TRUE(r.d.events.of("chat:done").empty()) << c.what;
    auto stored = r.d.db->get_message(errors[0]["message_id"].get<std::string>());
    ASSERT_TRUE(stored);
    if (c.kept.empty()) {
      EXPECT_FALSE(stored->has_value()) << c.what;
      EXPECT_TRUE(errors[0]["content"].is_null()) << c.what;
      EXPECT_FALSE(errors[0]["truncated"]) << c.what;
    } else {
      ASSERT_TRUE(stored->has_value()) << c.what;
      EXPECT_EQ((*stored)->content, c.kept) << c.what;
      EXPECT_EQ(errors[0]["content"], c.kept) << c.what;
      EXPECT_TRUE(errors[0]["truncated"]) << c.what;
    }
  }
}

// Judged on the text the user gets: the requests the server receives for finished and open
// replies, and how a cut reply's pieces join across passes.
// One turn on a double of its own, so that each case's requests are its own.
struct OneTurn {
  ChatDouble d;
  CountingStore store{*d.db};
  Result<std::string> run(const Json& script, std::optional<std::string> continue_id = std::nullopt,
                          std::optional<std::uint32_t> budget = std::nullopt) {
    if (!started) d.start(script);
    started = true;
    chat::ChatTurnRequest r{d.conversation_id, {{"user", "Bonjour ?"}}, std::nullopt, {}, std::move(continue_id)};
    r.continuation_budget = budget;
    return chat::stream_chat(d.services(), store, std::move(r));
  }
  Json done() { return d.events.of("chat:done").at(0); }
  std::string hint_of(std::size_t request) {
    return d.chat_bodies().at(request)["messages"].back()["content"].get<std::string>();
  }
  bool started = false;
};

// Finished replies, as the model ends them on its own: one request each, reported finished.
TEST(ChatTurnVerdict, AFinishedReplyCostsOneRequest) {
  const struct {
    std::vector<std::string> chunks;
    Json finish;
    std::string shown;  // empty: the chunks as sent
  } cases[] = {
      {{"- Mélanger.\n- Servir bien", " frais \xF0\x9F\x98\x8B"}, "stop", "- Mélanger.\n- Servir bien frais"},
      {{"Voilà, tout est prêt. Bonne journée \xF0\x9F\x98\x8A"}, "stop", "Voilà, tout est prêt. Bonne journée"},
      {{"- 东京是日本的首都。"}, "stop", ""},
      {{"1. 打开文件。\n2. 保存。"}, "stop", ""},
      {{"- 東京タワー！"}, "stop", ""},
      {{"- Il a dit « oui »"}, "stop", ""},
      {{"- Réponse : « bien sûr ! »"}, "stop", ""},
      {{"- Marque Quorel™"}, "stop", ""},
      {{"- ~~Ancien prix~~"}, "stop", ""},
      {{"- Site : <https://exemple.fr>"}, "stop", ""},
      {{"Pour un bloc de code, entourez-le de ``` (trois accents graves)."}, "stop", ""},
      {{"````markdown\n```js\nlet x = 1;\n```\n````"}, "stop", ""},
      // no finish reason: items and quotes read as after a natural stop
      {{"- Version 1.5"}, nullptr, ""},
      {{"- Rendez-vous à 10:30"}, nullptr, ""},
      {{"- Surface : 12 m²"}, nullptr, ""},
      {{"> — Victor Hugo"}, nullptr, ""},
  };
  for (const auto& c : cases) {
    const std::string shown = c.shown.empty() ? joined(c.chunks) : c.shown;
    OneTurn t;
    auto id = t.run(Json::array({turn(c.chunks, c.finish)}));
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(t.d.chat_bodies().size(), 1u) << shown;
    EXPECT_FALSE(t.done()["truncated"]) << shown;
    // The emoji goes; the space before it may stay.
    EXPECT_EQ(text::trim(t.done()["content"].get<std::string>()), shown);
  }
}

// A reply the model keeps leaving open costs the call's 8 requests at most, or fewer when the
// call is given a smaller share of the reply's budget; it ends with its ellipsis.
TEST(ChatTurnVerdict, AnOpenReplyStopsAtItsBudget) {
  const struct {
    std::optional<std::uint32_t> budget;
    bool continuing;
    std::size_t requests;
  } cases[] = {
      {std::nullopt, false, 8}, {3, false, 4}, {0, false, 1}, {std::nullopt, true, 8}, {1, true, 1}, {0, true, 1},
  };
  for (const auto& c : cases) {
    OneTurn t;
    t.d.start(Json::array({turn({"Les étapes :"})}));
    t.started = true;
    std::optional<std::string> continue_id;
    if (c.continuing) continue_id = t.d.db->add_message(t.d.conversation_id, "assistant", "Début :...")->id;
    auto id = t.run(Json(), continue_id, c.budget);
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(t.d.chat_bodies().size(), c.requests) << c.budget.value_or(99) << c.continuing;
    EXPECT_TRUE(t.done()["truncated"]);
    EXPECT_TRUE(t.done()["content"].get<std::string>().ends_with("..."));
  }
}

// A reply cut for length is open where it was cut: the next piece goes on that same item,
// number or code line, as the model writes it.
TEST(ChatTurnVerdict, ACutReplyJoinsAsWritten) {
  const struct {
    std::vector<std::string> first, second;
    std::string want;
    std::string hint;  // a part of the second request's instruction
  } cases[] = {
      {{"- Cuire à 1"}, {"80 °C."}, "- Cuire à 180 °C.", "au milieu d’un élément de liste"},
      {{"- Preheat the oven to 3"}, {"50 °F."}, "- Preheat the oven to 350 °F.", "au milieu d’un élément de liste"},
      {{"- Étape **1"}, {"** : mélanger."}, "- Étape **1** : mélanger.", "au milieu d’un élément de liste"},
      {{"Le prix est de 1"}, {"25 €."}, "Le prix est de 125 €.", "en milieu de phrase"},
      {{"La ville compte 2"}, {"150000 habitants."}, "La ville compte 2150000 habitants.", "en milieu de phrase"},
      {{"```js\nconst total = 1"}, {"20 * 3;\n```"}, "```js\nconst total = 120 * 3;\n```", "bloc de code"},
      {{"- Prix : 3"}, {",5 kg."}, "- Prix : 3,5 kg.", "au milieu d’un élément de liste"},
      {{"- Prix : 3"}, {",", "5", " kg", "."}, "- Prix : 3,5 kg.", "au milieu d’un élément de liste"},
      {{"- Mélanger 200 g de farine"}, {" et 3 oeufs."}, "- Mélanger 200 g de farine et 3 oeufs.", "élément de liste"},
      {{"- Mélanger 200 g de farine"}, {" et", " 3", " oeufs", "."}, "- Mélanger 200 g de farine et 3 oeufs.",
       "élément de liste"},
      {{"- Compter 2"}, {" à 3 g de sel."}, "- Compter 2 à 3 g de sel.", "au milieu d’un élément de liste"},
      {{"- Compter 2"}, {" à", " 3", " g", " de", " sel", "."}, "- Compter 2 à 3 g de sel.",
       "au milieu d’un élément de liste"},
      // glued quantities are still parted, and a cut at a line's end starts the next line once
      {{"- 100 g de beurre\n"}, {"- 200 g farine - 3 oeufs - 1 sachet levure."},
       "- 100 g de beurre\n- 200 g farine\n- 3 oeufs\n- 1 sachet levure.", "Vous avez terminé une puce"},
      {{"- Une pomme\n"}, {"\n- Une poire."}, "- Une pomme\n- Une poire.", "Vous avez terminé une puce"},
  };
  for (const auto& c : cases) {
    OneTurn t;
    auto id = t.run(Json::array({turn(c.first, "length"), turn(c.second)}));
    ASSERT_TRUE(id) << id.error();
    ASSERT_EQ(t.d.chat_bodies().size(), 2u) << c.want;
    EXPECT_EQ(t.done()["content"], c.want);
    EXPECT_NE(t.hint_of(1).find(c.hint), std::string::npos) << c.want << "\n" << t.hint_of(1);
    EXPECT_EQ(t.hint_of(1).find("Vous avez terminé une puce"), c.hint.starts_with("Vous avez") ? t.hint_of(1).find("Vous avez")
                                                                                              : std::string::npos)
        << c.want;
  }
}

// Continuer on a reply kept after a cut goes on with the same item.
TEST(ChatTurnVerdict, ResumingAKeptCutItemContinuesThatItem) {
  OneTurn t;
  t.d.start(Json::array({turn({"80 °C."})}));
  t.started = true;
  auto kept = t.d.db->add_message(t.d.conversation_id, "assistant", "- Cuire à 1...");
  ASSERT_TRUE(kept);
  auto id = t.run(Json(), kept->id);
  ASSERT_TRUE(id) << id.error();
  const std::string hint = t.hint_of(0);
  EXPECT_NE(hint.find("au milieu d’un élément de liste"), std::string::npos) << hint;
  EXPECT_EQ(hint.find("Vous avez terminé une puce"), std::string::npos) << hint;
  EXPECT_EQ(t.done()["content"], "- Cuire à 180 °C.");
}

// The server gone, a continuation fails: the reply stays, unfinished, and "chat:error" carries
// it, so that it is lost neither from the thread nor from the next request. Both ways: no server
// to answer the health check, and a server that dies before any new text.
TEST(ChatTurnVerdict, AFailedContinuationKeepsTheReplyUnfinished) {
  for (bool server : {false, true}) {
    OneTurn t;
    if (server) t.d.start(Json::array({Json{{"chunks", Json::array()}, {"exit_after_chunks", true}}}));
    t.started = true;
    auto kept = t.d.db->add_message(t.d.conversation_id, "assistant", "- Cuire à 1...");
    ASSERT_TRUE(kept);
    auto id = t.run(Json(), kept->id);
    ASSERT_FALSE(id);
    auto errors = t.d.events.of("chat:error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]["content"], "- Cuire à 1...");
    EXPECT_TRUE(errors[0]["truncated"]);
    auto stored = t.d.db->get_message(kept->id);
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ((*stored)->content, "- Cuire à 1...");
  }
}

}  // namespace
}  // namespace quorel
