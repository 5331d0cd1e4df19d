#include "support/real_chat_fixture.hpp"

#include <format>
#include <fstream>
#include <iterator>

#include "db/db.hpp"
#include "network/gate.hpp"
#include "runtime/runtime_state.hpp"

namespace quorel::realtest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void RealChatTest::SetUp() {
  QUOREL_REAL_SERVER_OR_SKIP(files);
  const fs::path wrapper = sandbox.tmp() / "capped";
  fs::create_directories(wrapper);
  fs::create_symlink(fs::path(QUOREL_FAKES_DIR) / "llama-server-capped", wrapper / "llama-server");
  // The wrapper directory comes first, so its link is found before a llama-server elsewhere on
  // PATH. These variables are set ahead of runtime_start because a child process receives its
  // environment at launch.
  path.emplace("PATH", wrapper.string() + ":" + std::getenv("PATH"));
  real.emplace("QUOREL_CAPPED_SERVER", files.server.string());
  threads.emplace("QUOREL_CAPPED_THREADS", "2");
  record.emplace("QUOREL_CAPPED_RECORD", (sandbox.tmp() / "chat-requests.jsonl").string());
  overrides.emplace("QUOREL_CAPPED_BODY_FILE", (sandbox.tmp() / "overrides.json").string());

  auto db = Db::open(sandbox.tmp() / "quorel.db", sandbox.tmp() / ".db-key");
  ASSERT_TRUE(db) << db.error();
  state.db = std::shared_ptr<Db>(std::move(*db));
  state.network = std::make_shared<NetworkGate>();
  state.runtime = std::make_shared<RuntimeState>();
  state.generation = std::make_shared<GenerationControl>();
  state.compact = std::make_shared<CompactControl>();
  state.download = std::make_shared<DownloadControl>();
  ASSERT_TRUE(state.db->set_setting("gpu_mode", "cpu"));
  ASSERT_TRUE(state.db->set_setting("context_size", "8192"));
  auto conversation = state.db->create_conversation("Essai", std::nullopt, std::nullopt, false);
  ASSERT_TRUE(conversation);
  conversation_id = conversation->id;
  auto started = run("runtime_start", Json{{"modelPath", model_to_start().string()}});
  ASSERT_TRUE(started) << started.error();
}

void RealChatTest::TearDown() {
  // A turn the test did not finish still uses this fixture's members, so it must end before the
  // runtime stops and they are destroyed.
  if (turn.valid()) turn.wait();
  // GoogleTest calls TearDown even when SetUp stopped early, and then there may be no runtime yet.
  if (state.runtime) state.runtime->stop();
}

Result<Json> RealChatTest::run(const std::string& command, Json args) {
  Call call(command, args, state, events);
  // The command must be one the table holds, as the entry found is used directly.
  return table.find(command)->work(call);
}

void RealChatTest::start_turn(Json extra) {
  Json args{{"conversationId", conversation_id},
            {"messages", Json::array({Json{{"role", "user"}, {"content", "Raconte une histoire."}}})},
            {"temperature", 0}};
  // The merge is by top-level key: an `extra` with only "messages" replaces that whole array and
  // keeps the conversation and temperature 0.
  args.update(extra);
  // The arguments are captured by value because this function returns while the call runs.
  // Assigning over a turn still running blocks until that one ends.
  turn = std::async(std::launch::async, [this, args] { return run("chat_stream", args); });
}

bool RealChatTest::wait_for(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    // This wait is both the pause between polls and the check for the call's end. Once the call
    // has ended, `done` is asked a last time, since the final events may have come after the check
    // above.
    if (turn.valid() && turn.wait_for(50ms) == std::future_status::ready) return done();
  }
  return false;
}

bool RealChatTest::wait_for_turn(std::chrono::seconds limit) {
  return wait_for([&] { return !of("chat:done").empty() || !of("chat:error").empty(); }, limit);
}

Json RealChatTest::finish() {
  // get() empties the future, so finish works once per turn and TearDown then has nothing to wait
  // for. A failed turn is reported and yields a null Json.
  auto result = turn.get();
  EXPECT_TRUE(result) << result.error();
  return result ? *result : Json();
}

std::vector<std::string> RealChatTest::names() const {
  std::vector<std::string> out;
  for (const auto& [name, _] : events.events()) out.push_back(name);
  return out;
}

std::vector<Json> RealChatTest::of(std::string_view name) const {
  std::vector<Json> out;
  for (const auto& [n, payload] : events.events())
    if (n == name) out.push_back(payload);
  return out;
}

std::string RealChatTest::token_text() const {
  std::string all;
  for (const auto& t : of("chat:token")) all += t["token"].get<std::string>();
  return all;
}

std::string RealChatTest::stored(const std::string& id) const {
  auto m = state.db->get_message(id);
  // A failed lookup and a missing message both give "<gone>".
  return m && *m ? (*m)->content : "<gone>";
}

std::vector<Json> RealChatTest::recorded_requests() const {
  std::vector<Json> out;
  std::ifstream in(sandbox.tmp() / "chat-requests.jsonl");
  for (std::string line; std::getline(in, line);) {
    // Parsing without exceptions turns a broken or half-written line into a discarded value, which
    // is not an object and is skipped below.
    Json entry = Json::parse(line, nullptr, false);
    if (entry.is_object() && entry["body"].is_object() && entry["body"].value("stream", false)) out.push_back(std::move(entry));
  }
  return out;
}

std::vector<Json> RealChatTest::chat_requests() const {
  std::vector<Json> out;
  for (auto& entry : recorded_requests()) out.push_back(std::move(entry["body"]));
  return out;
}

void RealChatTest::write_overrides(const Json& o) {
  std::ofstream control(sandbox.tmp() / "overrides.json");
  control << dump_compact(o);
}

chat::ServerCounts RealChatTest::counts() const {
  // Needs a running server, as the base URL is dereferenced.
  return chat::ServerCounts(*state.runtime->base_url(), state.runtime->api_key());
}

Result<http::Response> RealChatTest::post_completion(const Json& body) const {
  http::Request req;
  req.method = "POST";
  req.url = std::format("http://127.0.0.1:{}/v1/chat/completions", state.runtime->status().port.value_or(0));
  req.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + state.runtime->api_key()}};
  req.body = dump_compact(body);
  // Four minutes for the whole exchange, as the model may be slow.
  req.total_timeout_ms = 240'000;
  return http::perform(req);
}

std::string RealChatTest::server_log() const {
  std::ifstream in(sandbox.bin_dir() / "llama-server.log");
  // Reads the raw characters, whitespace included; a log that does not exist gives an empty
  // string.
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

}  // namespace quorel::realtest
