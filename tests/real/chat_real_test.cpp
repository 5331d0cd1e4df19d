// The chat turn against the real llama-server and the tiny chat model, through the command
// table as the page calls it: a streamed reply saved with its events in order, continuation
// passes after a cut by the token budget, a stop mid-reply, a continued message, the key.
// Each completion is capped at a few tokens by the stand-in in front of the real server
// (support/real_chat_fixture.hpp).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <format>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <thread>
#include <tuple>

#include "app/dispatch.hpp"
#include "chat/pass.hpp"
#include "chat/sse.hpp"
#include "db/db.hpp"
#include "runtime/runtime_state.hpp"
#include "support/real_chat_fixture.hpp"
#include "util/text.hpp"

namespace quorel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The shared fixture, with what only these tests read: the real servers behind the stand-in,
// and the fit of each request in the slot.
class ChatRealTest : public realtest::RealChatTest {
 protected:
  // The real servers behind this test's stand-in, found by the record file in their environment.
  std::vector<pid_t> real_server_pids() const {
    const std::string mark = "QUOREL_CAPPED_RECORD=" + (sandbox.tmp() / "chat-requests.jsonl").string();
    std::vector<pid_t> out;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      std::error_code ec;
      if (fs::canonical(entry.path() / "exe", ec) != fs::canonical(files.server)) continue;
      std::ifstream env(entry.path() / "environ", std::ios::binary);
      std::string all((std::istreambuf_iterator<char>(env)), {});
      if (all.find(mark + '\0') != std::string::npos) out.push_back(std::stoi(entry.path().filename().string()));
    }
    return out;
  }
  // Every streamed request as sent fits the slot: its prompt, counted by the server, and its
  // reply's max_tokens. Prints them for the record.
  void expect_requests_fit(std::uint32_t slot, std::size_t from = 0) {
    auto c = counts();
    const auto requests = chat_requests();
    for (std::size_t i = from; i < requests.size(); ++i) {
      auto prompt = c.prompt_tokens(requests[i]["messages"], requests[i].value("chat_template_kwargs", Json()));
      ASSERT_TRUE(prompt) << prompt.error();
      const long max_tokens = requests[i]["max_tokens"].get<long>();
      std::cout << "[ request " << i << " ] prompt " << *prompt << " + max_tokens " << max_tokens << " of " << slot << "\n";
      EXPECT_LT(*prompt + max_tokens, static_cast<long>(slot));
    }
  }
};

// One turn: the reply streams, the cut by the budget is continued in further passes with a
// smaller budget and the partial reply, the text is saved, and the events come in order.
TEST_F(ChatRealTest, StreamsAReplyContinuedAfterTheBudgetAndSavesIt) {
  start_turn();
  ASSERT_TRUE(wait_for([&] { return !of("chat:done").empty() || !of("chat:error").empty(); })) << dump_compact(names());
  const Json id = finish();
  auto order = names();
  ASSERT_GE(order.size(), 3u);
  EXPECT_EQ(order.front(), "chat:start");
  EXPECT_EQ(order.back(), "chat:done");
  EXPECT_GT(std::count(order.begin(), order.end(), "chat:token"), 0);
  const Json done = of("chat:done").at(0);
  EXPECT_EQ(done["message_id"], id);
  EXPECT_EQ(done["cancelled"], false);
  const std::string content = done["content"];
  EXPECT_FALSE(text::trim(content).empty());
  EXPECT_EQ(stored(id), content);

  const auto requests = chat_requests();
  ASSERT_FALSE(requests.empty());
  if (requests.size() > 1) {
    // A later pass carries the partial reply and asks for no more than the first did.
    EXPECT_LE(requests[1]["max_tokens"].get<long>(), requests[0]["max_tokens"].get<long>());
    EXPECT_GT(requests[1]["messages"].size(), requests[0]["messages"].size());
  } else {
    EXPECT_FALSE(done["truncated"]) << "a cut reply was not continued";
  }
}

TEST_F(ChatRealTest, StopMidReplyKeepsTheTextAsCancelled) {
  {
    // A reply that goes on until the Stop, whatever the model would say first.
    std::ofstream control(sandbox.tmp() / "overrides.json");
    control << R"({"max_tokens": 64, "ignore_eos": true, "pace_ms": 150})";
  }
  start_turn();
  ASSERT_TRUE(wait_for([&] { return !of("chat:token").empty(); })) << dump_compact(names());
  ASSERT_TRUE(run("stop_generation"));
  ASSERT_TRUE(wait_for([&] { return !of("chat:done").empty() || !of("chat:error").empty(); }));
  const Json id = finish();
  const Json done = of("chat:done").at(0);
  EXPECT_EQ(done["cancelled"], true);
  EXPECT_EQ(done["truncated"], false);
  const std::string content = done["content"];
  EXPECT_TRUE(content.ends_with("...") || content.ends_with("…")) << content;
  EXPECT_EQ(stored(id), content);
}

TEST_F(ChatRealTest, ContinuesAStoredMessage) {
  auto message = state.db->add_message(conversation_id, "assistant", "Il était une fois un");
  ASSERT_TRUE(message);
  start_turn(Json{{"continueMessageId", message->id}});
  ASSERT_TRUE(wait_for([&] { return !of("chat:done").empty() || !of("chat:error").empty(); })) << dump_compact(names());
  EXPECT_EQ(finish(), message->id);
  EXPECT_EQ(of("chat:start").at(0)["content"], "Il était une fois un");
  const std::string content = of("chat:done").at(0)["content"];
  EXPECT_TRUE(content.starts_with("Il était une fois un")) << content;
  EXPECT_EQ(stored(message->id), content);
  // The partial reply went to the model as the assistant's own words.
  const auto requests = chat_requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_NE(dump_compact(requests.front()["messages"]).find("Il était une fois un"), std::string::npos);
}

// The pinned server continues a request that ends with an assistant message (assistant
// prefill), and its stream starts with that message's text again before what it adds: the
// turn passes over that echo.
TEST_F(ChatRealTest, TheServerStreamsTheContinuedTextBeforeWhatItAdds) {
  auto port = state.runtime->status().port;
  ASSERT_TRUE(port);
  const std::string partial = "Bonjour, je suis trans";
  http::Request req;
  req.method = "POST";
  req.url = std::format("http://127.0.0.1:{}/v1/chat/completions", *port);
  req.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + state.runtime->api_key()}};
  req.body = dump_compact(Json{{"messages", Json::array({Json{{"role", "user"}, {"content", "Présente-toi."}},
                                                         Json{{"role", "assistant"}, {"content", partial}}})},
                               {"stream", true}, {"temperature", 0}, {"max_tokens", 4}});
  req.total_timeout_ms = 240'000;
  chat::LineBuffer lines;
  std::vector<std::string> deltas;
  req.on_body = [&](std::string_view chunk) {
    return lines.feed(chunk, [&](const std::string& line) {
      chat::StreamLine read = chat::read_stream_line(line);
      if (!read.delta.empty()) deltas.push_back(read.delta);
      return true;
    });
  };
  auto res = http::perform(req);
  ASSERT_TRUE(res) << res.error();
  ASSERT_EQ(res->status, 200);
  ASSERT_FALSE(deltas.empty());
  std::cout << "[ prefill ] first delta: " << dump_compact(Json(deltas.front())) << "\n";
  EXPECT_TRUE(deltas.front().starts_with(partial)) << deltas.front();
}

// A reply cut by the token budget is continued by the server itself: each further request ends
// with the reply so far, exactly, as the assistant's message, and the reply grows by exactly what
// the server adds to it (each request replayed on its own gives that text: greedy sampling), no
// byte inserted, dropped or repaired at a seam. How far the joined reply agrees with the reply
// written in one request is printed: the server reads the text so far anew, and the tiny model's
// random word pieces do not always come back as the same tokens. A reply the server ends itself
// (here at a stop string) costs one request and is finished.
TEST_F(ChatRealTest, ACutReplyIsContinuedByTheServerAndJoinsExactlyWhatItAdds) {
  auto overrides = [&](const Json& o) { std::ofstream(sandbox.tmp() / "overrides.json") << o.dump(); };
  auto reply = [&](int budget) {
    events.clear();
    const std::size_t before = chat_requests().size();
    start_turn(Json{{"continuationBudget", budget}});
    EXPECT_TRUE(wait_for([&] { return !of("chat:done").empty() || !of("chat:error").empty(); })) << dump_compact(names());
    finish();
    const Json done = of("chat:done").empty() ? Json::object() : of("chat:done").at(0);
    auto all = chat_requests();
    return std::pair{done, std::vector<Json>(all.begin() + static_cast<long>(before), all.end())};
  };
  // One request as the turn sent it, answered whole: the text the server adds to its prefill.
  auto added_by_server = [&](Json body) {
    body["stream"] = false;
    auto res = post_completion(body);
    EXPECT_TRUE(res && res->status == 200);
    if (!res) return std::string();
    std::string content = Json::parse(res->body, nullptr, false)["choices"][0]["message"]["content"];
    const Json& last = body["messages"].back();
    const std::string prefill = last["role"] == "assistant" ? last["content"].get<std::string>() : "";
    return content.starts_with(prefill) ? content.substr(prefill.size()) : content;
  };
  constexpr int tokens = 40, per_request = 5;
  overrides(Json{{"max_tokens", tokens}, {"ignore_eos", true}});
  const auto [uncut, uncut_requests] = reply(0);
  ASSERT_EQ(uncut_requests.size(), 1u);
  ASSERT_EQ(uncut["truncated"], true);
  const std::string whole = uncut["content"];

  overrides(Json{{"max_tokens", per_request}, {"ignore_eos", true}});
  const auto [joined, requests] = reply(tokens / per_request - 1);
  ASSERT_EQ(requests.size(), static_cast<std::size_t>(tokens / per_request));
  EXPECT_EQ(joined["unfinished"], true);
  const std::string parts = joined["content"];
  std::string so_far;
  std::size_t exact_seams = 0;
  for (std::size_t k = 0; k < requests.size(); ++k) {
    const Json& last = requests[k]["messages"].back();
    if (k > 0) {
      EXPECT_EQ(last["role"], "assistant") << k;
      EXPECT_EQ(last["content"], so_far) << "request " << k << " goes on from the reply as it stood";
      if (last["content"] == so_far) ++exact_seams;
    }
    so_far += added_by_server(requests[k]);
  }
  EXPECT_EQ(parts, std::string(text::trim_end(so_far)) + "...");
  std::size_t same = 0;
  while (same < std::min(whole.size(), parts.size()) && whole[same] == parts[same]) ++same;
  std::cout << "[ joins ] " << requests.size() << " requests of " << per_request << " tokens, " << exact_seams << " of "
            << requests.size() - 1 << " seams exact; the joined reply agrees with the one written in one request for "
            << same << " of " << whole.size() << " bytes" << (parts == whole ? " (identical)" : "") << "\n  uncut:  "
            << dump_compact(Json(whole)) << "\n  joined: " << dump_compact(Json(parts)) << "\n";

  // The same reply ended by the server at a stop string inside it: finished, one request.
  const std::string text = whole.substr(0, whole.size() - 3);
  auto boundary = [&](std::size_t at) {
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    return at;
  };
  const std::size_t from = boundary(text.size() / 2);
  const std::string stop = text.substr(from, boundary(from + 4) - from);
  overrides(Json{{"max_tokens", tokens}, {"ignore_eos", true}, {"stop", Json::array({stop})}});
  const auto [ended, ended_requests] = reply(7);
  EXPECT_EQ(ended_requests.size(), 1u);
  EXPECT_EQ(ended["truncated"], false);
  EXPECT_EQ(ended["unfinished"], false);
  EXPECT_EQ(ended["content"], text.substr(0, text.find(stop)));
  std::cout << "[ finished ] a reply the server ended: " << ended_requests.size() << " request\n";
}

// The turn's request asks the server for its progress while it reads the prompt: the server
// streams those reports before the reply, and the turn reads them as no text.
TEST_F(ChatRealTest, TheServerReportsItsProgressOnThePrompt) {
  std::string long_prompt;
  for (int i = 0; i < 300; ++i) long_prompt += "Le chat dort sur le canapé du salon. ";
  const std::vector<chat::ChatMessageInput> prepared{{"user", long_prompt}};
  Json body = chat::pass_request_body(prepared, {}, chat::TurnSettings{}, "", chat::Thinking{});
  ASSERT_EQ(body["return_progress"], true);
  auto port = state.runtime->status().port;
  ASSERT_TRUE(port);
  http::Request req;
  req.method = "POST";
  req.url = std::format("http://127.0.0.1:{}/v1/chat/completions", *port);
  req.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + state.runtime->api_key()}};
  req.body = dump_compact(body);
  req.total_timeout_ms = 240'000;
  chat::LineBuffer lines;
  int progress = 0, text_before_progress_ended = 0;
  std::string reply;
  req.on_body = [&](std::string_view chunk) {
    return lines.feed(chunk, [&](const std::string& line) {
      chat::StreamLine read = chat::read_stream_line(line);
      if (line.find("\"prompt_progress\"") != std::string::npos) {
        ++progress;
        EXPECT_EQ(read.kind, chat::StreamLine::Kind::data) << line;
        EXPECT_EQ(read.delta, "") << line;
        EXPECT_FALSE(read.finish) << line;
        if (!reply.empty()) ++text_before_progress_ended;
      }
      reply += read.delta;
      return true;
    });
  };
  auto res = http::perform(req);
  ASSERT_TRUE(res) << res.error();
  EXPECT_EQ(res->status, 200);
  EXPECT_GE(progress, 1);
  EXPECT_EQ(text_before_progress_ended, 0);
  EXPECT_FALSE(reply.empty());
}

// Every request of a turn carries this spawn's key; the server refuses a completion without it.
TEST_F(ChatRealTest, CompletionsNeedTheKey) {
  start_turn();
  ASSERT_TRUE(wait_for([&] { return !of("chat:done").empty() || !of("chat:error").empty(); })) << dump_compact(names());
  finish();
  const auto requests = recorded_requests();
  ASSERT_FALSE(requests.empty());
  for (const auto& entry : requests) EXPECT_EQ(entry["authorized"], true) << dump_compact(entry);

  auto port = state.runtime->status().port;
  ASSERT_TRUE(port);
  http::Request req;
  req.method = "POST";
  req.url = std::format("http://127.0.0.1:{}/v1/chat/completions", *port);
  req.headers = {{"Content-Type", "application/json"}};
  req.body = R"({"messages":[{"role":"user","content":"x"}],"max_tokens":1})";
  req.total_timeout_ms = 60'000;
  auto res = http::perform(req);
  ASSERT_TRUE(res) << res.error();
  EXPECT_EQ(res->status, 401);
}


// Compaction streams its summary as a turn does, asking for the server's prompt progress, so a
// slow machine is waited for as long as the server sends something; the summary is stored.
TEST_F(ChatRealTest, CompactionStreamsItsSummary) {
  state.compact = std::make_shared<CompactControl>();
  ASSERT_TRUE(state.db->add_message(conversation_id, "user", "Je prépare un voyage à Lyon en mai."));
  ASSERT_TRUE(state.db->add_message(conversation_id, "assistant", "Très bien, je note Lyon en mai."));
  // Cut by its length limit (the stand-in's cap of 8 tokens, written to), an answer is no summary.
  write_overrides(Json{{"max_tokens", 8}, {"ignore_eos", true}});
  auto cut = run("compact_chat", Json{{"conversationId", conversation_id}, {"beforeMessageId", nullptr}});
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error(), "compactage impossible (réponse inachevée du modèle)");
  EXPECT_EQ(state.db->list_messages(conversation_id)->size(), 2u);
  // Held to a short text, the model ends the answer itself.
  write_overrides(Json{{"max_tokens", 700}, {"grammar", R"(root ::= "Voyage à Lyon en mai.")"}});
  auto summary = run("compact_chat", Json{{"conversationId", conversation_id}, {"beforeMessageId", nullptr}});
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ((*summary)["role"], "summary");
  EXPECT_EQ((*summary)["content"], "Voyage à Lyon en mai.");
  const auto requests = chat_requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["return_progress"], true);
  EXPECT_EQ(requests[0]["max_tokens"], 700);
}

// The page's Stop while the real server reads a long conversation to summarise (about 12,000
// tokens, seconds of reading on the tiny model): the compaction ends at once and stores
// nothing. The latency from the stop to the answer is printed for the record.
TEST_F(ChatRealTest, StopEndsACompactionWhileTheServerReadsThePrompt) {
  ASSERT_TRUE(state.db->set_setting("context_size", "32768"));
  auto restarted = run("runtime_start", Json{{"modelPath", files.chat_model.string()}});
  ASSERT_TRUE(restarted) << restarted.error();
  std::string said;
  for (int i = 0; i < 60; ++i) said += std::format("Le train {} part de Lyon à {} h et arrive à Paris. ", i, i % 24);
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(state.db->add_message(conversation_id, "user", said));
    ASSERT_TRUE(state.db->add_message(conversation_id, "assistant", "Noté."));
  }
  auto compaction = std::async(std::launch::async, [&] {
    return run("compact_chat", Json{{"conversationId", conversation_id}, {"beforeMessageId", nullptr}});
  });
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (chat_requests().empty() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(chat_requests().size(), 1u);
  std::this_thread::sleep_for(200ms);
  const auto stopped_at = std::chrono::steady_clock::now();
  ASSERT_TRUE(run("stop_generation"));
  ASSERT_EQ(compaction.wait_for(30s), std::future_status::ready);
  const auto latency = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stopped_at);
  std::cout << "[ stop latency ] compaction on the real server: " << latency.count() << " ms\n";
  auto result = compaction.get();
  ASSERT_FALSE(result) << dump_compact(*result);
  EXPECT_EQ(result.error(), "compactage impossible (requête annulée)");
  EXPECT_EQ(state.db->list_messages(conversation_id)->size(), 20u);
  EXPECT_TRUE(of("chat:compacted").empty());
}

// The real server dies mid-reply, as a crash leaves it (killed outright, no goodbye): the turn
// keeps the text already streamed, ended as an unfinished reply, and says the local engine
// stopped instead of blaming the network.
TEST_F(ChatRealTest, AServerThatDiesMidReplyKeepsTheTextAndSaysTheEngineStopped) {
  {
    std::ofstream control(sandbox.tmp() / "overrides.json");
    control << R"({"max_tokens": 64, "ignore_eos": true, "pace_ms": 150})";
  }
  start_turn();
  ASSERT_TRUE(wait_for([&] { return of("chat:token").size() >= 2; })) << dump_compact(names());
  int killed = 0;
  for (pid_t pid : real_server_pids())
    if (::kill(pid, SIGKILL) == 0) ++killed;
  ASSERT_EQ(killed, 1);
  ASSERT_TRUE(wait_for([&] { return !of("chat:error").empty() || !of("chat:done").empty(); })) << dump_compact(names());
  auto result = turn.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "le moteur s'est arrêté. Relancez une réponse.");
  const auto errors = of("chat:error");
  ASSERT_EQ(errors.size(), 1u) << dump_compact(names());
  EXPECT_TRUE(of("chat:done").empty());
  const std::string kept = errors[0]["content"];
  EXPECT_EQ(kept, std::string(text::trim_end(token_text())) + "...");
  EXPECT_EQ(errors[0]["truncated"], true);
  EXPECT_EQ(stored(errors[0]["message_id"]), kept);
}

// A reply continued several times, then its question edited and the reply regenerated, all
// served by one server process. The edit shortens the question in its middle: the long text
// after it is the same as in the slot's cache, one place further on. Reusing it there would
// shift its cached keys, which the server cannot do for a quantized key cache with this
// model's head size, and dies of.
TEST_F(ChatRealTest, ContinuedEditedAndRegeneratedRepliesKeepTheSameServer) {
  {
    std::ofstream control(sandbox.tmp() / "overrides.json");
    control << R"({"ignore_eos": true, "max_tokens": 4})";
  }
  std::string before, after;
  for (int i = 0; i < 20; ++i) before += "Le chat dort sur le canapé du salon pendant que la pluie tombe sur la ville. ";
  for (int i = 0; i < 14; ++i) after += " Le facteur passe à neuf heures avec le journal du matin et une lettre.";
  const Json question{{"role", "user"}, {"content", before + "Résume ce texte en trois phrases courtes." + after}};
  const Json edited{{"role", "user"}, {"content", before + "Résume ce texte." + after}};
  const std::vector<pid_t> server = real_server_pids();
  ASSERT_EQ(server.size(), 1u);
  auto call = [&](const char* step, const Json& message, std::optional<std::string> continued) {
    Json args{{"conversationId", conversation_id}, {"messages", Json::array({message})}, {"temperature", 0}};
    if (continued) args["continueMessageId"] = *continued;
    auto answered = run("chat_stream", args);
    EXPECT_TRUE(answered) << step << ": " << answered.error();
    EXPECT_EQ(real_server_pids(), server) << step;
    auto status = run("runtime_status");
    EXPECT_TRUE(status && (*status)["ready"] == true) << step;
    return answered ? answered->get<std::string>() : std::string();
  };
  const std::string reply = call("first reply", question, std::nullopt);
  ASSERT_FALSE(reply.empty());
  call("continued once", question, reply);
  call("continued twice", question, reply);
  call("question edited", edited, std::nullopt);
  call("regenerated", edited, std::nullopt);
}

}  // namespace
}  // namespace quorel

namespace quorel {
namespace {

// 120 rows of 8 numbers under a header: about 5.7k characters, a token per digit.
std::string numeric_table() {
  std::string out = "a b c d e f g h\n";
  for (int row = 0; row < 120; ++row) {
    for (int col = 0; col < 8; ++col) out += std::format("{}{}", col ? " " : "", (row * 8 + col) * 7919 % 9000 + 1000);
    out += "\n";
  }
  return out;
}

// At the 8k preset with the lowest reply length, a pasted table and a question: the reply
// fills the room left over a few requests, none beyond the slot, and ends cut; the next
// questions on the same thread fit too. The model writes to each request's limit.
TEST_F(ChatRealTest, ANumericTableAtEightThousandEndsCutAndTheNextTurnsFit) {
  ASSERT_TRUE(state.db->set_setting("max_tokens", "1024"));
  write_overrides(Json{{"max_tokens", 100'000}, {"ignore_eos", true}});
  auto slot = counts().slot_context();
  ASSERT_TRUE(slot) << slot.error();
  const std::string question = numeric_table() + "\nQuelle est la somme de la colonne a ?";
  auto table_tokens = counts().tokenize(question);
  ASSERT_TRUE(table_tokens);
  std::cout << "[ table ] " << question.size() << " bytes, " << table_tokens->size() << " tokens, slot " << *slot << "\n";
  const auto began = std::chrono::steady_clock::now();
  start_turn(Json{{"messages", Json::array({Json{{"role", "user"}, {"content", question}}})}});
  ASSERT_TRUE(wait_for([&] { return !of("chat:done").empty() || !of("chat:error").empty(); }, 1200s)) << dump_compact(names());
  const Json id = finish();
  std::cout << "[ first turn ] " << chat_requests().size() << " requests, "
            << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began).count() << " s\n";
  ASSERT_TRUE(of("chat:error").empty()) << dump_compact(of("chat:error"));
  const Json done = of("chat:done").at(0);
  EXPECT_TRUE(done["truncated"]);
  EXPECT_TRUE(done["content"].get<std::string>().ends_with("..."));
  EXPECT_EQ(done["usage"]["total"], *slot);
  expect_requests_fit(*slot);

  const std::string reply = stored(id.get<std::string>());
  write_overrides(Json{{"max_tokens", 8}});
  for (const char* next : {"Et la colonne b ?", "Et la colonne c ?"}) {
    const std::size_t before = chat_requests().size();
    events.clear();
    start_turn(Json{{"messages", Json::array({Json{{"role", "user"}, {"content", question}},
                                             Json{{"role", "assistant"}, {"content", reply}},
                                             Json{{"role", "user"}, {"content", next}}})}});
    ASSERT_TRUE(wait_for([&] { return !of("chat:done").empty() || !of("chat:error").empty(); })) << dump_compact(names());
    finish();
    EXPECT_TRUE(of("chat:error").empty()) << next << ": " << dump_compact(of("chat:error"));
    expect_requests_fit(*slot, before);
  }
  EXPECT_EQ(server_log().find("exceeds the available context size"), std::string::npos);
}

// Twelve long turns at 8k: the transcript is sized to the slot in the server's tokens, so the
// compaction succeeds (the answer held to a short text the model ends itself).
TEST_F(ChatRealTest, TwelveLongTurnsCompactAtEightThousand) {
  for (int i = 0; i < 12; ++i) {
    std::string answer = std::format("Réponse {} : ", i);
    for (int k = 0; k < 60; ++k) answer += std::format("{} + {} = {}. ", 1000 + i * 60 + k, 2000 + k, 3000 + i * 60 + 2 * k);
    ASSERT_TRUE(state.db->add_message(conversation_id, "user", std::format("Question {} : que vaut la ligne {} ?", i, i)));
    ASSERT_TRUE(state.db->add_message(conversation_id, "assistant", answer));
  }
  write_overrides(Json{{"max_tokens", 700}, {"grammar", R"(root ::= "Résumé des échanges.")"}});
  const auto began = std::chrono::steady_clock::now();
  auto summary = run("compact_chat", Json{{"conversationId", conversation_id}, {"beforeMessageId", nullptr}});
  std::cout << "[ compaction ] " << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began).count()
            << " s\n";
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ((*summary)["content"], "Résumé des échanges.");
  auto slot = counts().slot_context();
  ASSERT_TRUE(slot);
  const auto requests = chat_requests();
  ASSERT_EQ(requests.size(), 1u);
  auto prompt = counts().prompt_tokens(requests[0]["messages"], requests[0].value("chat_template_kwargs", Json()));
  ASSERT_TRUE(prompt) << prompt.error();
  std::cout << "[ compaction ] prompt " << *prompt << " + 700 of " << *slot << "\n";
  EXPECT_LE(*prompt + 700, *slot);
  EXPECT_GT(*prompt, *slot / 2);
}

}  // namespace
}  // namespace quorel

namespace quorel {
namespace {

// A send made within milliseconds of the server's death, as the page makes it when it last read
// the server ready: the health check starts the model again and the reply comes.
TEST_F(ChatRealTest, ASendRightAfterTheServersDeathIsAnswered) {
  write_overrides(Json{{"max_tokens", 4}});
  int answered = 0;
  const std::chrono::milliseconds delays[] = {0ms, 0ms, 5ms, 10ms, 20ms, 30ms, 40ms, 50ms};
  for (auto delay : delays) {
    for (pid_t pid : real_server_pids()) ::kill(pid, SIGKILL);
    std::this_thread::sleep_for(delay);
    events.clear();
    start_turn();
    ASSERT_TRUE(wait_for([&] { return !of("chat:done").empty() || !of("chat:error").empty(); })) << dump_compact(names());
    auto result = turn.get();
    if (result) ++answered;
    else std::cout << "[ retry after " << delay.count() << " ms ] " << result.error() << "\n";
  }
  std::cout << "[ retries ] " << answered << " of " << std::size(delays) << " answered\n";
  EXPECT_EQ(answered, static_cast<int>(std::size(delays)));
}

}  // namespace
}  // namespace quorel
