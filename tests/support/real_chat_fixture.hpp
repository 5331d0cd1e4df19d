// The application's state against the real llama-server and a tiny model, through the command
// table as the page calls it, for the tests of tests/real/. The server runs behind the capped
// stand-in (tests/fakes/llama-server-capped), on two threads (the model writes a few tokens a
// second on a busy machine otherwise), which records each chat request and applies the body
// overrides a test writes; the calls run on a thread of their own and the tests poll the events.
#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/dispatch.hpp"
#include "chat/server_counts.hpp"
#include "commands/commands.hpp"
#include "support/hub_emitter.hpp"
#include "support/real_server.hpp"
#include "support/runtime_fixture.hpp"
#include "util/http.hpp"

namespace quorel::realtest {

class RealChatTest : public ::testing::Test {
 protected:
  // The stand-in on PATH, a store with one conversation ("Essai"), context 8192 on the CPU, and
  // `model_to_start()` started.
  void SetUp() override;
  void TearDown() override;
  virtual std::filesystem::path model_to_start() const { return files.chat_model; }

  Result<Json> run(const std::string& command, Json args = Json::object());
  // "chat_stream" on a thread of its own; greedy sampling, so a run is repeatable. `extra`
  // replaces the default arguments (one user message, "Raconte une histoire.").
  void start_turn(Json extra = Json::object());
  // Polls the events until `done` holds or the call ends; the model may be slow, not stuck.
  bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(480));
  // Waits for the turn's "chat:done" or "chat:error".
  bool wait_for_turn(std::chrono::seconds limit = std::chrono::seconds(480));
  Json finish();  // the turn's result, which must be a success

  std::vector<std::string> names() const;
  std::vector<Json> of(std::string_view name) const;
  std::string token_text() const;
  std::string stored(const std::string& id) const;
  // The streamed requests, in order (the start's one-token warm-up left out), as the stand-in
  // recorded them: {"authorized", "body"}.
  std::vector<Json> recorded_requests() const;
  std::vector<Json> chat_requests() const;
  // The control file of the stand-in, read at each request (see its main.cpp).
  void write_overrides(const Json& overrides);
  // The server's own counts, asked of the real server behind the stand-in.
  chat::ServerCounts counts() const;
  // One completion posted as the page's key holder would, through the stand-in (so its
  // overrides hold); a body with "stream": false is not recorded as a turn's request.
  Result<http::Response> post_completion(const Json& body) const;
  std::string server_log() const;

  RealServerFiles files;
  rttest::RuntimeSandbox sandbox;
  std::optional<testing::ScopedEnv> path, real, threads, record, overrides;
  test::RecordingEmitter events;
  AppState state;
  CommandTable table = commands::build_command_table();
  std::string conversation_id;
  std::future<Result<Json>> turn;
};

}  // namespace quorel::realtest
