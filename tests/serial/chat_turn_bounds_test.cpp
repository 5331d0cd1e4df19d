// The bounds of a chat turn against the llama-server double: a stop heard in every phase, the
// silence rule (kept alive by the server's prompt progress, applied to a stalled refusal too),
// and the length of one stream line. The silence bound is shortened to one second, so a
// second here stands for the two minutes of a real turn.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "chat/turn.hpp"
#include "runtime/opts.hpp"
#include "support/chat_fixture.hpp"

namespace quorel {
namespace {

using namespace std::chrono_literals;
using chattest::ChatDouble;
using chattest::CountingStore;
using Clock = std::chrono::steady_clock;

chat::ChatTurnRequest request(const ChatDouble& d) {
  return {d.conversation_id, {{"user", "Résume ce long document."}}, std::nullopt, {}, std::nullopt};
}

Result<std::string> run(ChatDouble& d) {
  CountingStore store{*d.db};
  return chat::stream_chat(d.services(), store, request(d));
}

// Runs a turn and asks for a stop `after` its start; answers the time from the stop to
// "chat:done" (to the call's end when none came).
std::chrono::milliseconds stop_after(ChatDouble& d, std::chrono::milliseconds after, Result<std::string>& result) {
  std::atomic<Clock::time_point> stopped{Clock::time_point{}}, done{Clock::time_point{}};
  std::jthread stopper;
  d.events.on_event = [&](std::string_view name, const Json&) {
    if (name == "chat:start")
      stopper = std::jthread([&, after] {
        std::this_thread::sleep_for(after);
        stopped = Clock::now();
        d.generation.cancel.store(true, std::memory_order_release);
      });
    if (name == "chat:done") done = Clock::now();
  };
  result = run(d);
  if (stopper.joinable()) stopper.join();
  const Clock::time_point end = done.load() == Clock::time_point{} ? Clock::now() : done.load();
  return std::chrono::duration_cast<std::chrono::milliseconds>(end - stopped.load());
}

// Each phase would last 30 s unless the stop is heard; the stop is polled every 100 ms, and a
// second and a half leaves a loaded machine its margin.
TEST(ChatTurnBounds, StopIsHeardInEveryPhaseAndEndsAsAnyStop) {
  const struct {
    const char* phase;
    Json script;
    std::string kept;  // the text the stopped reply keeps
  } cases[] = {
      {"before the answer's head", Json::array({Json{{"chunks", {"jamais"}}, {"delay_ms", 30'000}}}), ""},
      {"while the prompt is read", Json::array({Json{{"chunks", {"jamais"}}, {"prompt_ms", 30'000}}}), ""},
      {"between two chunks",
       Json::array({Json{{"chunks", {"Début", " suite"}}, {"stall_after", 1}, {"stall_ms", 30'000}}}), "Début..."},
      {"in a stalled refusal", Json::array({Json{{"status", 500}, {"error_stall_ms", 30'000}}}), ""},
      {"between loading answers", Json::array({Json{{"status", 503}}}), ""},
  };
  for (const auto& c : cases) {
    ChatDouble d;
    d.start(c.script);
    Result<std::string> id;
    const auto took = stop_after(d, 700ms, id);
    std::printf("stop to chat:done %s: %lld ms\n", c.phase, static_cast<long long>(took.count()));
    ASSERT_TRUE(id) << c.phase << ": " << id.error();
    EXPECT_LT(took, 1500ms) << c.phase;
    auto done = d.events.of("chat:done");
    ASSERT_EQ(done.size(), 1u) << c.phase;
    EXPECT_TRUE(done[0]["cancelled"]) << c.phase;
    EXPECT_EQ(done[0]["content"], c.kept) << c.phase;
    EXPECT_TRUE(d.events.of("chat:error").empty()) << c.phase;
    auto stored = d.db->get_message(*id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->has_value() ? (*stored)->content : "<gone>", c.kept.empty() ? "<gone>" : c.kept) << c.phase;
    EXPECT_FALSE(d.generation.busy.load());
  }
}

// A turn that waits for a model start (the start holds the gate until the model is ready) hears
// the stop too, instead of waiting as long as the model takes to load.
TEST(ChatTurnBounds, StopIsHeardWhileAModelStartHoldsTheGate) {
  ChatDouble d;
  d.start(Json::array({Json{{"chunks", {"jamais"}}}}));
  d.fake.set("LLAMA_FAKE_READY_MS", "never");
  std::atomic<bool> loading{false};
  std::jthread loader([&] {
    loading = true;
    (void)d.runtime.start(d.sandbox.make_model("other.gguf").string(), runtime::make_opts(32768, "cpu"), std::nullopt);
  });
  while (!loading || d.runtime.status().ready) std::this_thread::sleep_for(10ms);
  // Should the stop go unheard, a stop of the server ends the start after 10 s.
  std::jthread watchdog([&](std::stop_token token) {
    for (int i = 0; i < 1000 && !token.stop_requested(); ++i) std::this_thread::sleep_for(10ms);
    if (!token.stop_requested()) (void)d.runtime.stop();
  });
  Result<std::string> id;
  const auto took = stop_after(d, 700ms, id);
  watchdog.request_stop();
  std::printf("stop to chat:done while a start holds the gate: %lld ms\n", static_cast<long long>(took.count()));
  ASSERT_TRUE(id) << id.error();
  EXPECT_LT(took, 1500ms);
  auto done = d.events.of("chat:done");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_TRUE(done[0]["cancelled"]);
  EXPECT_TRUE(d.events.of("chat:error").empty());
  EXPECT_TRUE(d.chat_bodies().empty());
  (void)d.runtime.stop();  // ends the start still waiting for its model
}

// A prompt read for five seconds (ten minutes at the real scale) with the server's progress
// reports is no silence; the same read without them is. The reports add no text.
TEST(ChatTurnBounds, PromptProgressKeepsALongPromptAlive) {
  const struct {
    int progress_ms;
    bool succeeds;
  } cases[] = {{200, true}, {0, false}};
  for (const auto& c : cases) {
    ChatDouble d;
    d.silence_limit = 1s;
    d.start(Json::array({Json{{"chunks", {"Voici ", "le résumé."}}, {"prompt_ms", 5'000}, {"progress_ms", c.progress_ms}}}));
    const auto started = Clock::now();
    auto id = run(d);
    std::printf("prompt read of 5 s, progress every %d ms: %s after %lld ms\n", c.progress_ms, id ? "done" : "failed",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count()));
    EXPECT_EQ(d.chat_bodies().at(0)["return_progress"], true);
    if (c.succeeds) {
      ASSERT_TRUE(id) << id.error();
      EXPECT_EQ(d.events.of("chat:done").at(0)["content"], "Voici le résumé.");
    } else {
      ASSERT_FALSE(id);
      EXPECT_EQ(id.error(), chat::stream_timeout_text);
    }
  }
}

// A refusal whose body stops halfway falls under the silence rule instead of holding the turn
// (and every later one) for good.
TEST(ChatTurnBounds, AStalledRefusalTimesOutAndFreesTheSlot) {
  ChatDouble d;
  d.silence_limit = 1s;
  d.start(Json::array({Json{{"status", 500}, {"error_stall_ms", 60'000}},
                       Json{{"chunks", {"Bonjour."}}, {"finish_reason", "stop"}}}));
  const auto started = Clock::now();
  auto stalled = run(d);
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error(), chat::stream_timeout_text);
  EXPECT_LT(Clock::now() - started, 20s);
  auto next = run(d);
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(d.events.of("chat:done").at(0)["content"], "Bonjour.");
}

// A line without end fails the turn at 4 MiB instead of growing the buffer for as long as the
// server sends.
TEST(ChatTurnBounds, AnOverlongStreamLineFailsTheTurn) {
  ChatDouble d;
  d.start(Json::array({Json{{"chunks", {"ok."}}, {"raw", {"data: " + std::string(5 << 20, 'x')}}}}));
  auto id = run(d);
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error(), chat::stream_line_too_long_text);
  EXPECT_EQ(d.events.names().back(), "chat:error");
}

}  // namespace
}  // namespace quorel
