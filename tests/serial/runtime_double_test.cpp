// The llama-server double itself, as the chat and embedding tests will drive it: scripted
// SSE turns, plain replies, errors and embeddings, all behind the key check.
#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "runtime/health.hpp"
#include "runtime/port.hpp"
#include "support/runtime_fixture.hpp"
#include "util/process.hpp"

namespace quorel {
namespace {

using namespace std::chrono_literals;

// Each test runs one fake llama-server as a child process on a loopback port and checks its HTTP
// answers. A test first writes its settings through `fake`, then calls start(), which leaves the
// port and the child that post() and TearDown() rely on. Replies are compared as raw text where
// the wire format matters and as parsed JSON elsewhere. The last test also reads the double's own
// records of starts and requests.
class DoubleTest : public ::testing::Test {
 protected:
  // `extra` arguments come last, so they win over the defaults.
  void start(const std::vector<std::string>& extra = {}) {
    port = *runtime::pick_port();
    SpawnOptions o;
    o.argv = {rttest::fake_llama_server().string(), "-m", "x.gguf", "--embeddings", "-c", "512", "-b", "512",
              "-np", "1", "--port", std::to_string(port)};
    // With `start({"-c", "64"})` the command line holds both `-c 512` and `-c 64`, and /props then
    // reports 64.
    o.argv.insert(o.argv.end(), extra.begin(), extra.end());
    // The key goes in through the environment and must stay equal to the one post() sends, or its
    // requests get a 401.
    o.env = {{"LLAMA_API_KEY", "k3y"}};
    // start() returns once the health probe succeeds, so a request sent right after it finds the
    // server listening.
    child = std::move(*spawn(o));
    while (!runtime::probe_health(port)) std::this_thread::sleep_for(5ms);
  }
  // Runs before the members are destroyed, so the process has ended by the time `fake` and `tmp`
  // go.
  void TearDown() override { child.kill_and_wait(); }
  // The result is empty when no reply came at all, hence the ASSERT_TRUE before each use. A 400 or
  // 503 is still a reply and counts as true.
  httplib::Result post(const std::string& path, const std::string& body) {
    httplib::Client c("127.0.0.1", port);
    return c.Post(path, httplib::Headers{{"Authorization", "Bearer k3y"}}, body, "application/json");
  }

  // `fake` is built from this folder's path, so `tmp` has to be declared first.
  rttest::TempDir tmp;
  rttest::DoubleOnPath fake{tmp.path()};
  std::uint16_t port = 0;
  Child child;
};

TEST_F(DoubleTest, ScriptedTurnsInOrder) {
  const auto script = tmp.path() / "script.json";
  // One entry answers one completion request, in order: a full stream, a bare status, a stream
  // that fails and a truncated one.
  rttest::write_file(script, R"([
    {"chunks": ["Bon", "jour"], "finish_reason": "length"},
    {"status": 503},
    {"chunks": ["a"], "error": "boom"},
    {"chunks": ["b"], "truncate": true}
  ])");
  fake.set("LLAMA_FAKE_SCRIPT", script.string());
  start();
  auto first = post("/v1/chat/completions", R"({"stream":true,"messages":[]})");
  ASSERT_TRUE(first);
  // Compared byte for byte, so key order and blank lines count. Each scripted chunk gives one
  // event with a null finish reason; the reason comes alone in a last event with an empty delta,
  // and `predicted_n` is 2 for the two chunks.
  EXPECT_EQ(first->body,
            "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"Bon\"},\"finish_reason\":null}],"
            "\"object\":\"chat.completion.chunk\",\"model\":\"local\"}\n\n"
            "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"jour\"},\"finish_reason\":null}],"
            "\"object\":\"chat.completion.chunk\",\"model\":\"local\"}\n\n"
            "data: {\"choices\":[{\"index\":0,\"delta\":{},\"finish_reason\":\"length\"}],"
            "\"object\":\"chat.completion.chunk\",\"model\":\"local\","
            "\"timings\":{\"cache_n\":0,\"prompt_n\":5,\"predicted_n\":2}}\n\n"
            "data: [DONE]\n\n");
  auto second = post("/v1/chat/completions", R"({"stream":true})");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 503);
  auto third = post("/v1/chat/completions", R"({"stream":true})");
  ASSERT_TRUE(third);
  // The failing turn puts its message in the stream and ends without `[DONE]`, which is how a
  // reader tells it from a complete answer.
  EXPECT_NE(third->body.find(R"("message":"boom")"), std::string::npos);
  EXPECT_EQ(third->body.find("[DONE]"), std::string::npos);
  auto fourth = post("/v1/chat/completions", R"({"stream":false})");  // the last turn repeats
  ASSERT_TRUE(fourth);
  // This request takes the `truncate` turn, but without streaming the reply is one whole JSON
  // object.
  auto reply = Json::parse(fourth->body);
  EXPECT_EQ(reply["choices"][0]["message"]["content"], "b");
}

// As a thinking model: its thought streams first, unless the request turns thinking off, and a
// length cut may end the answer inside it.
TEST_F(DoubleTest, AThoughtComesFirstUnlessThinkingIsOff) {
  const auto script = tmp.path() / "script.json";
  rttest::write_file(script, R"([{"reasoning": ["Hmm", " bon"], "chunks": ["Oui."]}])");
  fake.set("LLAMA_FAKE_SCRIPT", script.string());
  start();
  // Flattens a stream into "key=value" strings, plus "finish=..." when a reason is given, so that
  // a whole answer compares as one list. A request without a reply gives an empty list.
  const auto deltas = [&](const std::string& body) {
    auto r = post("/v1/chat/completions", body);
    std::vector<std::string> out;
    if (!r) return out;
    // The brace in the pattern makes the search pass over `data: [DONE]`, which is not JSON. The
    // `++at` steps off the current match, or the same event would be found again.
    for (std::size_t at = 0; (at = r->body.find("data: {", at)) != std::string::npos; ++at) {
      // "data: " is 6 characters long, so an event at 0 whose line ends at 20 is read as 14
      // characters from 6.
      const Json e = Json::parse(r->body.substr(at + 6, r->body.find('\n', at) - at - 6));
      if (!e["choices"].empty()) {
        const Json& c = e["choices"][0];
        for (auto& [k, v] : c["delta"].items()) out.push_back(k + "=" + v.get<std::string>());
        if (c["finish_reason"].is_string()) out.push_back("finish=" + c["finish_reason"].get<std::string>());
      }
    }
    return out;
  };
  using V = std::vector<std::string>;
  // The script holds a single turn and answers all four requests of this test.
  EXPECT_EQ(deltas(R"({"stream":true,"messages":[]})"),
            (V{"reasoning_content=Hmm", "reasoning_content= bon", "content=Oui.", "finish=stop"}));
  // Asking for thinking outright changes nothing: two thought parts, one content part and the
  // finish make 4.
  EXPECT_EQ(deltas(R"({"stream":true,"messages":[],"chat_template_kwargs":{"enable_thinking":true}})").size(), 4u);
  EXPECT_EQ(deltas(R"({"stream":true,"messages":[],"chat_template_kwargs":{"enable_thinking":false}})"),
            (V{"content=Oui.", "finish=stop"}));
  // The first thought part uses up the one token allowed, so the answer stops before any content.
  EXPECT_EQ(deltas(R"({"stream":true,"max_tokens":1,"messages":[]})"), (V{"reasoning_content=Hmm", "finish=length"}));
}

// The double's counts, as sizing reads them: its slot, its tokens, and a reply kept to both.
TEST_F(DoubleTest, CountsInTokensAndKeepsToItsSlot) {
  start({"-c", "64"});
  httplib::Client c("127.0.0.1", port);
  auto props = c.Get("/props", httplib::Headers{{"Authorization", "Bearer k3y"}});
  ASSERT_TRUE(props);
  EXPECT_EQ(Json::parse(props->body)["default_generation_settings"]["n_ctx"], 64);
  auto tokens = post("/tokenize", R"({"content":"Il a 1234 ans."})");
  ASSERT_TRUE(tokens);
  const Json ids = Json::parse(tokens->body)["tokens"];
  EXPECT_EQ(ids.size(), 9u);  // "Il", " a", " ", 1, 2, 3, 4, " ans", "."
  // The ids go back as they came, so the spaces and the split digits of 1234 must survive the
  // round trip.
  auto back = post("/detokenize", Json{{"tokens", ids}}.dump());
  ASSERT_TRUE(back);
  EXPECT_EQ(Json::parse(back->body)["content"], "Il a 1234 ans.");
  auto prompt = post("/apply-template", R"({"messages":[{"role":"user","content":"Salut"}]})");
  ASSERT_TRUE(prompt);
  EXPECT_EQ(Json::parse(prompt->body)["prompt"], "<|im_start|>user\nSalut<|im_end|>\n<|im_start|>assistant\n");

  // Each digit is a token of its own, so the 64 sevens fill the 64-token slot before the template
  // adds its markers. The refusal is a plain 400, even though a stream was asked for.
  auto refused = post("/v1/chat/completions", Json{{"stream", true}, {"messages", {{{"role", "user"}, {"content", std::string(64, '7')}}}}}.dump());
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  EXPECT_NE(refused->body.find("exceed_context_size_error"), std::string::npos);
  auto cut = post("/v1/chat/completions", R"({"stream":true,"max_tokens":1,"stream_options":{"include_usage":true},"messages":[]})");
  ASSERT_TRUE(cut);
  EXPECT_NE(cut->body.find(R"("content":"ok")"), std::string::npos);
  EXPECT_NE(cut->body.find(R"("finish_reason":"length")"), std::string::npos);
  // The total is the sum of the two counts: 1 + 5 = 6.
  EXPECT_NE(cut->body.find(R"("usage":{"completion_tokens":1,"prompt_tokens":5,"total_tokens":6})"), std::string::npos);
}

TEST_F(DoubleTest, EmbeddingsAreDeterministicAndKeyed) {
  fake.set("LLAMA_FAKE_EMBED_DIM", "4");
  start();
  auto a = post("/v1/embeddings", R"({"input":["un","deux"]})");
  auto b = post("/v1/embeddings", R"({"input":"un"})");
  ASSERT_TRUE(a && b);
  auto ja = Json::parse(a->body), jb = Json::parse(b->body);
  ASSERT_EQ(ja["data"].size(), 2u);
  EXPECT_EQ(ja["data"][0]["embedding"].size(), 4u);
  // "un" gets the same vector from a list and from a single string, so the text decides it and not
  // the shape of the request.
  EXPECT_EQ(ja["data"][0]["embedding"], jb["data"][0]["embedding"]);
  EXPECT_NE(ja["data"][0]["embedding"], ja["data"][1]["embedding"]);

  httplib::Client anonymous("127.0.0.1", port);
  auto refused = anonymous.Post("/v1/embeddings", R"({"input":"un"})", "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
  auto requests = fake.records("request");
  // Two accepted requests and the refused one make 3, with the refused one last. The health probes
  // made by start() are not among them.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2]["authorized"], false);
  auto starts = fake.records("start");
  ASSERT_EQ(starts.size(), 1u);
  auto keys = starts[0]["env_keys"].get<std::vector<std::string>>();
  EXPECT_NE(std::find(keys.begin(), keys.end(), "LLAMA_API_KEY"), keys.end());
  EXPECT_EQ(rttest::read_file(fake.record_file()).find("k3y"), std::string::npos);  // values never written
}

}  // namespace
}  // namespace quorel
