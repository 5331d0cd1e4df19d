// The runtime's main paths against the real llama-server and the tiny models: the start
// options it really accepts, the per-spawn key, the warm-up, reuse, restart, stop, and a model
// it cannot load.
#include <gtest/gtest.h>

#include <format>

#include "app/dispatch.hpp"
#include "commands/commands.hpp"
#include "db/db.hpp"
#include "network/gate.hpp"
#include "runtime/runtime_state.hpp"
#include "support/real_server.hpp"
#include "support/runtime_archive.hpp"
#include "support/runtime_fixture.hpp"
#include "util/http.hpp"

namespace quorel {
namespace {

namespace fs = std::filesystem;

// Sends one request to the loopback server and reports its HTTP code through `status`, or -1 when
// no response came back at all. With an empty key no Authorization header is sent, so callers can
// try a route unauthenticated. The body is parsed with exceptions off: text that is not JSON gives
// a discarded value instead of a throw, so callers check `status` before reading fields.
Json get_json(std::uint16_t port, const std::string& route, const std::string& key, long* status) {
  http::Request req;
  req.url = std::format("http://127.0.0.1:{}{}", port, route);
  if (!key.empty()) req.headers = {{"Authorization", "Bearer " + key}};
  req.connect_timeout_ms = 5'000;
  req.total_timeout_ms = 30'000;
  auto res = http::perform(req);
  *status = res ? res->status : -1;
  return res ? Json::parse(res->body, nullptr, false) : Json();
}

// Each test goes through the command table as the application's commands do, then checks the
// result from outside: over HTTP, in the server's log, or in the recorded command lines.
class RuntimeRealTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QUOREL_REAL_SERVER_OR_SKIP(files);
    server.emplace(files, sandbox.tmp() / "server");
    auto db = Db::open(sandbox.tmp() / "quorel.db", sandbox.tmp() / ".db-key");
    ASSERT_TRUE(db) << db.error();
    state.db = std::shared_ptr<Db>(std::move(*db));
    state.network = std::make_shared<NetworkGate>();
    state.runtime = std::make_shared<RuntimeState>();
    state.download = std::make_shared<DownloadControl>();
    // Baseline for the tests: CPU only and the smallest context used here. Tests that need
    // something else overwrite the setting before they call start.
    ASSERT_TRUE(state.db->set_setting("gpu_mode", "cpu"));
    ASSERT_TRUE(state.db->set_setting("context_size", "8192"));
  }
  void TearDown() override {
    // GoogleTest runs TearDown even when SetUp skipped or failed part way, so the runtime may not
    // have been created yet.
    if (state.runtime) state.runtime->stop();
  }

  // Runs the command's work on the calling thread and returns its result directly, without a
  // dispatcher. The command must be in the table, as the lookup is dereferenced at once.
  Result<Json> run(const std::string& command, Json args = Json::object()) {
    Call call(command, args, state, events);
    return table.find(command)->work(call);
  }
  Result<Json> start(const fs::path& model) { return run("runtime_start", Json{{"modelPath", model.string()}}); }
  std::string server_log() const { return rttest::read_file(sandbox.bin_dir() / "llama-server.log"); }
  // A copy of the chat model in the models folder, under its own name.
  fs::path model_copy(const std::string& name) const {
    // The copy has the same bytes under another path, so a restart it causes comes from the path
    // alone.
    const auto path = sandbox.data_dir() / "models" / name;
    fs::create_directories(path.parent_path());
    fs::copy_file(files.chat_model, path, fs::copy_options::overwrite_existing);
    return path;
  }

  realtest::RealServerFiles files;
  // Members are destroyed in reverse order, so the sandbox outlives the server wrapper and the
  // state, which both use files under its folders.
  rttest::RuntimeSandbox sandbox;
  std::optional<realtest::RealServerOnPath> server;
  rttest::RecordingEmitter events;
  AppState state;
  CommandTable table = commands::build_command_table();
};

TEST_F(RuntimeRealTest, EverySlotRowStartsAndServesItsContext) {
  struct Row {
    std::uint32_t context;
    std::vector<std::string> tail;  // the command line's last arguments
    std::uint32_t slot_context;     // /props: capped at the model's own 32768
    int slots;                      // 0: the server's own choice (no -np given)
  };
  const Row rows[] = {
      {8192, {"-np", "2", "--kv-unified-per-slot", "8192"}, 8192, 2},
      {16384, {"-np", "2", "--kv-unified-per-slot", "16384"}, 16384, 2},
      {32768, {"-c", "32768"}, 32768, 0},
      {65536, {"-c", "65536"}, 32768, 0},
  };
  // Nothing stops the server between rows: only the context setting changes, with the same model.
  // Finding the new row's arguments in the latest start therefore also shows that a changed
  // context leads to a new start.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.context);
    ASSERT_TRUE(state.db->set_setting("context_size", std::to_string(row.context)));
    auto status = start(files.chat_model);
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ((*status)["running"], true);
    EXPECT_EQ((*status)["ready"], true);
    EXPECT_EQ((*status)["model_path"], files.chat_model.string());
    auto polled = run("runtime_status");
    ASSERT_TRUE(polled);
    // A later poll must report exactly what the start command answered, field for field.
    EXPECT_EQ(dump_compact(*polled), dump_compact(*status));

    const auto argv = server->starts().back();
    // Guards the subtraction below, which would step before the beginning of a shorter argument
    // list.
    ASSERT_GE(argv.size(), row.tail.size());
    EXPECT_EQ(std::vector<std::string>(argv.end() - row.tail.size(), argv.end()), row.tail);
    long code = 0;
    Json props = get_json((*status)["port"].get<std::uint16_t>(), "/props", state.runtime->api_key(), &code);
    ASSERT_EQ(code, 200);
    if (row.slots) {
      EXPECT_EQ(props.value("total_slots", 0), row.slots) << props.dump();
    }
    EXPECT_EQ(props["default_generation_settings"].value("n_ctx", 0u), row.slot_context) << props.dump();
    EXPECT_NE(server_log().find("listening on http://127.0.0.1:"), std::string::npos) << server_log();
  }
}

TEST_F(RuntimeRealTest, EveryRouteButHealthNeedsThisSpawnsKey) {
  auto status = start(files.chat_model);
  ASSERT_TRUE(status) << status.error();
  const auto port = (*status)["port"].get<std::uint16_t>();
  const std::string key = state.runtime->api_key();
  ASSERT_EQ(key.size(), 64u);
  struct Case {
    std::string route;
    std::string key;
    long expected;
  };
  const Case cases[] = {
      {"/v1/models", "", 401},
      {"/v1/models", std::string(64, '0'), 401},
      {"/v1/models", key, 200},
      {"/health", "", 200},
  };
  for (const auto& c : cases) {
    long code = 0;
    get_json(port, c.route, c.key, &code);
    // The failure message gives the key's length rather than the key; 0 marks the request sent
    // without the header.
    EXPECT_EQ(code, c.expected) << c.route << " key " << c.key.size();
  }
  // The key never shows on the command line.
  const auto starts = server->starts();
  ASSERT_FALSE(starts.empty());
  for (const auto& arg : starts.back()) EXPECT_EQ(arg.find(key), std::string::npos);
}

TEST_F(RuntimeRealTest, WarmUpReachesTheServer) {
  auto status = start(files.chat_model);
  ASSERT_TRUE(status) << status.error();
  // The log is read once, with no wait, so the warm-up must have run and been logged by the time
  // start returns.
  const std::string log = server_log();
  // The warm-up is the one completion before any caller's: the server logs the slot it ran in.
  EXPECT_NE(log.find("launch_slot_"), std::string::npos) << log;
  EXPECT_NE(log.find("print_timing"), std::string::npos) << log;
}

TEST_F(RuntimeRealTest, SameStartReusesAndAnotherModelRestarts) {
  auto first = start(files.chat_model);
  ASSERT_TRUE(first) << first.error();
  auto again = start(files.chat_model);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ((*again)["port"], (*first)["port"]);
  // The count is the firm evidence of reuse, since a second process could in principle have been
  // given the same port.
  EXPECT_EQ(server->starts().size(), 1u);

  const auto other = model_copy("other.gguf");
  auto restarted = start(other);
  ASSERT_TRUE(restarted) << restarted.error();
  EXPECT_EQ(server->starts().size(), 2u);
  EXPECT_EQ((*restarted)["model_path"], other.string());
  long code = 0;
  get_json((*first)["port"].get<std::uint16_t>(), "/health", "", &code);
  // If the new server was given the old port, it is the one that answered, and the reply says
  // nothing about the first. Only with different ports must the request get no response, which
  // get_json reports as -1.
  if ((*restarted)["port"] != (*first)["port"]) {
    EXPECT_EQ(code, -1) << "the first server still answers";
  }
  Json models = get_json((*restarted)["port"].get<std::uint16_t>(), "/v1/models", state.runtime->api_key(), &code);
  ASSERT_EQ(code, 200);
  EXPECT_NE(models.dump().find("other.gguf"), std::string::npos) << models.dump();
}

TEST_F(RuntimeRealTest, StopLeavesNoServerProcess) {
  ASSERT_TRUE(start(files.chat_model));
  // Shows that the process check does find a live server, so the false expected after the stop
  // means something.
  ASSERT_TRUE(realtest::llama_server_running_in(sandbox.bin_dir()));
  ASSERT_TRUE(state.runtime->stop());
  EXPECT_FALSE(realtest::llama_server_running_in(sandbox.bin_dir()));
  auto status = run("runtime_status");
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["running"], false);
  EXPECT_EQ((*status)["port"], nullptr);
}

TEST_F(RuntimeRealTest, UnloadableModelFailsWithTheLogTailAfterTheCpuAttempt) {
  const auto whole = rttest::read_file(files.chat_model);
  const auto truncated = sandbox.data_dir() / "models" / "truncated.gguf";
  fs::create_directories(truncated.parent_path());
  // Keeps the first half of the bytes: the file still begins as a GGUF but loses its end, where
  // the tensor data lies.
  rttest::write_file(truncated, whole.substr(0, whole.size() / 2));
  // Replaces the fixture's "cpu": under "auto" the runtime tries with 99 GPU layers first, then
  // again with 0, which gives the two starts counted below.
  ASSERT_TRUE(state.db->set_setting("gpu_mode", "auto"));

  auto status = start(truncated);
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().starts_with("llama-server s'est arrêté pendant le chargement ("))
      << status.error();
  // The tail of the server's own log follows the reason.
  EXPECT_NE(status.error().find("\n\n"), std::string::npos) << status.error();
  EXPECT_NE(status.error().find("failed to load model"), std::string::npos) << status.error();

  const auto starts = server->starts();
  ASSERT_EQ(starts.size(), 2u);
  // Returns the argument after the first "-ngl", or an empty string when the flag is absent or
  // comes last, so a missing value fails the comparison instead of reading past the end.
  auto ngl = [](const std::vector<std::string>& argv) {
    auto at = std::find(argv.begin(), argv.end(), "-ngl");
    return at != argv.end() && at + 1 != argv.end() ? *(at + 1) : std::string();
  };
  EXPECT_EQ(ngl(starts[0]), "99");
  EXPECT_EQ(ngl(starts[1]), "0");
  // Neither failed attempt may leave a process behind, and the status must not go on reporting a
  // running server.
  EXPECT_FALSE(realtest::llama_server_running_in(sandbox.bin_dir()));
  auto after = run("runtime_status");
  ASSERT_TRUE(after);
  EXPECT_EQ((*after)["running"], false);
}

}  // namespace
}  // namespace quorel
