// The runtime's main paths against the real llama-server and the tiny models: the start
// options it really accepts, for every slot row.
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
    ASSERT_TRUE(state.db->set_setting("gpu_mode", "cpu"));
    ASSERT_TRUE(state.db->set_setting("context_size", "8192"));
  }
  void TearDown() override {
    if (state.runtime) state.runtime->stop();
  }

  Result<Json> run(const std::string& command, Json args = Json::object()) {
    Call call(command, args, state, events);
    return table.find(command)->work(call);
  }
  Result<Json> start(const fs::path& model) { return run("runtime_start", Json{{"modelPath", model.string()}}); }
  std::string server_log() const { return rttest::read_file(sandbox.bin_dir() / "llama-server.log"); }

  realtest::RealServerFiles files;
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
    EXPECT_EQ(dump_compact(*polled), dump_compact(*status));

    const auto argv = server->starts().back();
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

}  // namespace
}  // namespace quorel
