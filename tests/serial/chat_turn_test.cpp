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
                               {"unfinished", false}, {"usage", {{"used", done["usage"]["used"]}, {"total", 32768}}}})
                .dump());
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
  Json cut = turn({"un mot de plus, encore et encore, sans fin aucune "}, "length");
  cut["echo_prefill"] = true;
  d.start(Json::array({cut}), 8192);
  auto id = run(request(std::string(21'000, 'q')));
  ASSERT_TRUE(id) << id.error();
  auto bodies = d.chat_bodies();
  ASSERT_EQ(bodies.size(), 8u);
  for (std::size_t i = 1; i < bodies.size(); ++i) {
    const Json& msgs = bodies[i]["messages"];
    ASSERT_GE(msgs.size(), 3u);
    EXPECT_EQ(msgs.back()["role"], "assistant");  // the reply so far, for the server to go on with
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
  d.start(Json::array({turn({" Une pomme."})}));
  auto m = d.db->add_message(d.conversation_id, "assistant", "");
  ASSERT_TRUE(m);
  ASSERT_TRUE(d.db->update_reply(m->id, "Voici la liste:...", true));
  auto r = request();
  r.continue_message_id = m->id;
  auto id = run(r);
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(*id, m->id);
  EXPECT_EQ(d.events.of("chat:start").at(0)["content"], "Voici la liste:");
  auto body = d.chat_bodies().at(0);
  EXPECT_EQ(body["messages"].back(), (Json{{"role", "assistant"}, {"content", "Voici la liste:"}}));
  EXPECT_EQ(d.events.of("chat:done").at(0)["content"], "Voici la liste: Une pomme.");
  EXPECT_EQ(stored(m->id), "Voici la liste: Une pomme.");
  EXPECT_FALSE((*d.db->get_message(m->id))->unfinished);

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
  std::string token_text() {
    std::string all;
    for (auto& e : d.events.of("chat:token")) all += e["token"].get<std::string>();
    return all;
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

// The server's word decides: a reply it ended on its own is finished whatever its last
// characters, in any script. One request each, stored as written, not recorded unfinished.
TEST(ChatTurnVerdict, AReplyTheServerEndedIsFinishedWhateverItsText) {
  const struct {
    std::vector<std::string> chunks;
    std::string shown;  // empty: the chunks as sent
  } cases[] = {
      {{"Options:\n", "- Yes\n", "- No"}, ""},
      {{"- C", "#"}, ""},
      {{"- C", "++"}, ""},
      {{"3. Tap", " Sign in"}, ""},
      {{"- Set Wi", "-Fi to on"}, ""},
      {{"- 橙", "子"}, ""},
      {{"- ל", "א"}, ""},
      {{"- ل", "ا"}, ""},
      {{"- ไม่", "ได้"}, ""},
      {{"- 3", " L"}, ""},
      {{"Je vous souhaite une excellente", " journée…"}, ""},
      {{"谢谢", "……"}, ""},
      {{"Cordialement,\n", "L'équipe support"}, ""},
      {{"Best regards,\n", "John Smith"}, ""},
      {{"Écrivez à contact@", "exemple.fr"}, ""},
      {{"Le dossier est /home/marie/", "projets/"}, ""},
      {{"La version est v2.4", ".1"}, ""},
      {{"ขอบคุณ", "มากค่ะ"}, ""},
      {{"Done ", "\xE2\x9C\x85"}, "Done "},
      {{"Les étapes :"}, ""},
      {{"```py\n", "x = 1"}, ""},
  };
  for (const auto& c : cases) {
    const std::string shown = c.shown.empty() ? joined(c.chunks) : c.shown;
    OneTurn t;
    auto id = t.run(Json::array({turn(c.chunks, "stop")}));
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(t.d.chat_bodies().size(), 1u) << shown;
    EXPECT_FALSE(t.done()["truncated"]) << shown;
    EXPECT_FALSE(t.done().value("unfinished", false)) << shown;
    EXPECT_EQ(t.done()["content"], shown);
    auto stored = t.d.db->get_message(*id);
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ((*stored)->content, shown);
    EXPECT_FALSE(to_json(**stored).value("unfinished", false)) << shown;
  }
}

// A reply cut for length is continued by the server itself: the next request ends with the
// reply so far as the assistant's message, nothing after it, and the server's stream starts
// with that text again before what it adds. The join is exact: no space, no line feed, no list
// repair, nothing lost, in every script; a character cut in its middle goes on from the last
// whole one.
TEST(ChatTurnVerdict, ACutReplyIsContinuedByTheServerAndJoinsExactly) {
  const struct {
    std::vector<std::string> first, second;
    std::string want;
    bool echo = true;
  } cases[] = {
      {{"La lentille sert à transform"}, {"er la lumière."}, "La lentille sert à transformer la lumière."},
      {{"Il faut **la sécur"}, {"ité des données**."}, "Il faut **la sécurité des données**."},
      {{"- 200 g de far"}, {"ine\n- 3 oeufs"}, "- 200 g de farine\n- 3 oeufs"},
      {{"东京是日本"}, {"的首都。"}, "东京是日本的首都。"},
      {{"東"}, {"京です。"}, "東京です。"},
      {{"서울은 한국의 수"}, {"도입니다."}, "서울은 한국의 수도입니다."},
      {{"กรุงเทพ"}, {"มหานคร"}, "กรุงเทพมหานคร"},
      {{"नमस्"}, {"ते"}, "नमस्ते"},
      {{"שלו"}, {"ם"}, "שלום"},
      {{"Réponse :"}, {" oui"}, "Réponse : oui"},
      {{"Le rendez-vous est à 10:"}, {"30."}, "Le rendez-vous est à 10:30."},
      {{"Les options :\n- "}, {"Rapide\n- Lente"}, "Les options :\n- Rapide\n- Lente"},
      {{"Il hésita"}, {"… puis répondit."}, "Il hésita… puis répondit."},
      {{"Il hésita…"}, {" puis répondit."}, "Il hésita… puis répondit."},
      {{"Un café ", "noir"}, {" et sucré."}, "Un café noir et sucré."},
      {{"Caf", "\xEF\xBF\xBD"}, {"é noir."}, "Café noir."},
      {{"- Cuire à 1"}, {"80 °C pendant 1", "5 minutes."}, "- Cuire à 180 °C pendant 15 minutes."},
      {{"- Prix : 3"}, {",", "5", " kg."}, "- Prix : 3,5 kg."},
      {{"```js\nconst total = 1"}, {"20 * 3;\n```"}, "```js\nconst total = 120 * 3;\n```"},
      {{"- 100 g de beurre\n"}, {"- 200 g farine - 3 oeufs"}, "- 100 g de beurre\n- 200 g farine - 3 oeufs"},
      {{"Bonjour, je suis trans"}, {"porteur."}, "Bonjour, je suis transporteur.", false},
  };
  for (const auto& c : cases) {
    OneTurn t;
    Json second = turn(c.second);
    second["echo_prefill"] = c.echo;
    auto id = t.run(Json::array({turn(c.first, "length"), second}));
    ASSERT_TRUE(id) << id.error();
    const auto bodies = t.d.chat_bodies();
    ASSERT_EQ(bodies.size(), 2u) << c.want;
    const Json& msgs = bodies[1]["messages"];
    std::string before = joined(c.first);
    if (before.ends_with("\xEF\xBF\xBD")) before.resize(before.size() - 3);
    EXPECT_EQ(msgs.back(), (Json{{"role", "assistant"}, {"content", before}})) << c.want;
    EXPECT_EQ(t.done()["content"], c.want);
    EXPECT_FALSE(t.done()["truncated"]) << c.want;
    EXPECT_EQ(t.token_text(), c.want);
    auto stored = t.d.db->get_message(*id);
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ((*stored)->content, c.want);
  }
}

// Without an ordinary end (no finish reason, a stream cut before its end) a reply is cut, even
// when its text reads as finished: it is continued.
TEST(ChatTurnVerdict, AReplyWithoutAnOrdinaryEndIsCut) {
  const Json ends[] = {Json{{"chunks", {"- Version 1.5"}}, {"finish_reason", nullptr}},
                       Json{{"chunks", {"- Version 1.5"}}, {"truncate", true}}};
  for (const auto& first : ends) {
    OneTurn t;
    Json second = turn({"\n- Version 2.0"});
    second["echo_prefill"] = true;
    auto id = t.run(Json::array({first, second}));
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(t.d.chat_bodies().size(), 2u) << first.dump();
    EXPECT_EQ(t.done()["content"], "- Version 1.5\n- Version 2.0");
  }
}

// The recorded state: a reply cut on every request of its call, or stopped, is stored with its
// "..." and recorded unfinished, and "chat:done" says so; a finished one is recorded finished.
TEST(ChatTurnVerdict, TheStoreRecordsWhetherTheReplyIsUnfinished) {
  const struct {
    const char* what;
    Json script;
    bool stop;
    bool unfinished, truncated;
    std::string content;
  } cases[] = {
      {"finished", Json::array({turn({"Bonjour"})}), false, false, false, "Bonjour"},
      {"cut on every request", Json::array({turn({"Encore"}, "length")}), false, true, true, "Encore...", },
      {"stopped", Json::array({Json{{"chunks", {"Il était ", "une fois"}}, {"stall_after", 1}, {"stall_ms", 300}}}),
       true, true, false, "Il était..."},
  };
  for (const auto& c : cases) {
    OneTurn t;
    if (c.stop)
      t.d.events.on_event = [&](std::string_view name, const Json&) {
        if (name == "chat:token") t.d.generation.cancel.store(true);
      };
    auto id = t.run(c.script, std::nullopt, 0);
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(t.done()["content"], c.content) << c.what;
    EXPECT_EQ(t.done().value("unfinished", false), c.unfinished) << c.what;
    EXPECT_EQ(t.done()["truncated"], c.truncated) << c.what;
    auto stored = t.d.db->get_message(*id);
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ((*stored)->content, c.content) << c.what;
    EXPECT_EQ(to_json(**stored).value("unfinished", false), c.unfinished) << c.what;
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
    t.d.start(Json::array({turn({"Les étapes :"}, "length")}));
    t.started = true;
    std::optional<std::string> continue_id;
    if (c.continuing) {
      continue_id = t.d.db->add_message(t.d.conversation_id, "assistant", "")->id;
      ASSERT_TRUE(t.d.db->update_reply(*continue_id, "Début :...", true));
    }
    auto id = t.run(Json(), continue_id, c.budget);
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(t.d.chat_bodies().size(), c.requests) << c.budget.value_or(99) << c.continuing;
    EXPECT_TRUE(t.done()["truncated"]);
    EXPECT_TRUE(t.done()["content"].get<std::string>().ends_with("..."));
  }
}

// The server gone, a continuation fails: the reply stays, unfinished, and "chat:error" carries
// it, so that it is lost neither from the thread nor from the next request. Both ways: no server
// to answer the health check, and a server that dies before any new text.
TEST(ChatTurnVerdict, AFailedContinuationKeepsTheReplyUnfinished) {
  for (bool server : {false, true}) {
    OneTurn t;
    if (server) t.d.start(Json::array({Json{{"chunks", Json::array()}, {"exit_after_chunks", true}}}));
    t.started = true;
    auto kept = t.d.db->add_message(t.d.conversation_id, "assistant", "");
    ASSERT_TRUE(kept && t.d.db->update_reply(kept->id, "- Cuire à 1...", true));
    auto id = t.run(Json(), kept->id);
    ASSERT_FALSE(id);
    auto errors = t.d.events.of("chat:error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]["content"], "- Cuire à 1...");
    EXPECT_TRUE(errors[0]["truncated"]);
    auto stored = t.d.db->get_message(kept->id);
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ((*stored)->content, "- Cuire à 1...");
    EXPECT_TRUE((*stored)->unfinished);
  }
}

// Continuer on a reply kept cut: the server goes on with the text as it was cut, and the reply
// is then recorded finished. A reply stored before the cut state was kept reads the same way
// once the store marked it (db_records_test).
TEST(ChatTurnVerdict, ResumingAKeptCutReplyGoesOnFromItsText) {
  OneTurn t;
  Json next = turn({"80 °C."});
  next["echo_prefill"] = true;
  t.d.start(Json::array({next}));
  t.started = true;
  auto kept = t.d.db->add_message(t.d.conversation_id, "assistant", "");
  ASSERT_TRUE(kept && t.d.db->update_reply(kept->id, "- Cuire à 1...", true));
  auto id = t.run(Json(), kept->id);
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(t.d.chat_bodies().at(0)["messages"].back(), (Json{{"role", "assistant"}, {"content", "- Cuire à 1"}}));
  EXPECT_EQ(t.done()["content"], "- Cuire à 180 °C.");
  EXPECT_FALSE(t.done()["unfinished"]);
  auto stored = t.d.db->get_message(*id);
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->content, "- Cuire à 180 °C.");
  EXPECT_FALSE((*stored)->unfinished);
}

}  // namespace
}  // namespace quorel
