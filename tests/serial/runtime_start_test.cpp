// The "runtime_start", "runtime_status" and "ensure_runtime" rows against a real store and
// the llama-server double: path checks, the projector rule, settings and the default model.
#include <gtest/gtest.h>

#include "app/dispatch.hpp"
#include "catalog/catalog.hpp"
#include "commands/commands.hpp"
#include "db/db.hpp"
#include "network/gate.hpp"
#include "models/start_model.hpp"
#include "runtime/runtime_state.hpp"
#include "support/runtime_archive.hpp"
#include "support/runtime_fixture.hpp"

namespace quorel {
namespace {

namespace fs = std::filesystem;

class RuntimeStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = Db::open(sandbox.tmp() / "quorel.db", sandbox.tmp() / ".db-key");
    ASSERT_TRUE(db) << db.error();
    state.db = std::shared_ptr<Db>(std::move(*db));
    state.network = std::make_shared<NetworkGate>();
    state.runtime = std::make_shared<RuntimeState>();
    state.download = std::make_shared<DownloadControl>();
  }
  void TearDown() override {
    if (state.runtime) state.runtime->stop();
  }

  Result<Json> run(const std::string& command, Json args = Json::object()) {
    Call call(command, args, state, events);
    return table.find(command)->work(call);
  }
  std::vector<std::string> last_argv() {
    auto starts = fake.records("start");
    return starts.empty() ? std::vector<std::string>{} : starts.back()["argv"].get<std::vector<std::string>>();
  }
  // Offline for good: a model is recorded, so the first-setup exception does not apply.
  void go_offline() {
    ASSERT_TRUE(state.db->upsert_model(ModelRecord{"m1", "m", sandbox.make_model("other.gguf").string(), "local", 16,
                                                   std::nullopt, "2026-01-01T00:00:00+00:00"}));
    ASSERT_TRUE(state.db->set_setting("offline_migrated_v2", "1"));
    ASSERT_TRUE(state.db->set_setting("offline_mode", "true"));
  }

  rttest::RuntimeSandbox sandbox;
  rttest::DoubleOnPath fake{sandbox.tmp()};
  rttest::RecordingEmitter events;
  AppState state;
  CommandTable table = commands::build_command_table();
};

TEST_F(RuntimeStartTest, StartsFromSettingsAndRemembersTheModel) {
  ASSERT_TRUE(state.db->set_setting("context_size", "8192"));
  ASSERT_TRUE(state.db->set_setting("gpu_mode", "cpu"));
  const auto model = sandbox.make_model("mine.gguf");
  auto status = run("runtime_start", Json{{"modelPath", model.string()}});
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ((*status)["ready"], true);
  EXPECT_EQ((*status)["model_path"], model.string());
  auto argv = last_argv();
  EXPECT_EQ(std::vector<std::string>(argv.end() - 4, argv.end()),
            (std::vector<std::string>{"-np", "2", "--kv-unified-per-slot", "8192"}));
  EXPECT_EQ(fake.records("start").size(), 1u);  // cpu: one attempt with -ngl 0
  EXPECT_EQ(state.db->get_setting("default_model_path").value(), model.string());

  auto polled = run("runtime_status");
  ASSERT_TRUE(polled);
  EXPECT_EQ(dump_compact(*polled), dump_compact(*status));

  // Same model, same settings: kept, and the default written again.
  ASSERT_TRUE(state.db->set_setting("default_model_path", "x"));
  auto again = run("runtime_start", Json{{"modelPath", model.string()}});
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ((*again)["port"], (*status)["port"]);
  EXPECT_EQ(fake.records("start").size(), 1u);
  EXPECT_EQ(state.db->get_setting("default_model_path").value(), model.string());
}

// An installed server that lost its execute bit (a copied or restored data folder) is made
// executable again instead of failing every start with "Permission denied".
TEST_F(RuntimeStartTest, AnInstalledServerWithoutItsExecuteBitStartsAgain) {
  fs::create_directories(sandbox.bin_dir());
  const auto installed = sandbox.bin_dir() / "llama-server";
  fs::copy_file(rttest::fake_llama_server(), installed);
  fs::permissions(installed, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                 fs::perms::others_read);
  ASSERT_TRUE(state.db->set_setting("gpu_mode", "cpu"));
  auto status = run("runtime_start", Json{{"modelPath", sandbox.make_model("mine.gguf").string()}});
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ((*status)["ready"], true);
  EXPECT_EQ((*status)["binary_path"], installed.string());
  EXPECT_TRUE((fs::status(installed).permissions() & fs::perms::owner_exec) != fs::perms::none);
}

// Another program can bind the picked port before the server does: the start picks another
// port, and a port that stays taken is told as such, never as a model too large for the machine.
TEST_F(RuntimeStartTest, APortTakenBeforeTheServerBindsItIsPickedAgain) {
  const auto model = sandbox.make_model("mine.gguf");
  fake.set("LLAMA_FAKE_PORT_TAKEN", "1");
  auto status = run("runtime_start", Json{{"modelPath", model.string()}});
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ((*status)["ready"], true);
  const auto starts = fake.records("start");
  ASSERT_EQ(starts.size(), 2u);
  auto option = [](const Json& start, const std::string& name) {
    const auto argv = start["argv"].get<std::vector<std::string>>();
    auto at = std::find(argv.begin(), argv.end(), name);
    return at == argv.end() || at + 1 == argv.end() ? std::string() : *(at + 1);
  };
  EXPECT_EQ(option(starts[0], "-ngl"), option(starts[1], "-ngl"));  // no fall back to the CPU
  EXPECT_NE(option(starts[0], "--port"), option(starts[1], "--port"));

  fake.set("LLAMA_FAKE_PORT_TAKEN", "100");
  state.runtime->stop();
  auto refused = run("runtime_start", Json{{"modelPath", model.string()}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "le port local du moteur est pris par un autre programme. Réessayez.");
  EXPECT_EQ(fake.records("start").size(), 5u);  // three spawns, no CPU retry
}

TEST_F(RuntimeStartTest, ModelPathMustBeAnAbsoluteRegularFile) {
  struct Case {
    std::string path;
    std::string error;
  };
  const auto folder = sandbox.data_dir() / "models";
  fs::create_directories(folder);
  const Case cases[] = {
      {"", "chemin de modèle invalide: "},
      {"models/x.gguf", "chemin de modèle invalide: models/x.gguf"},
      {"/nonexistent/x.gguf", "modèle introuvable: /nonexistent/x.gguf"},
      {folder.string(), "modèle introuvable: " + folder.string()},
  };
  for (const auto& c : cases) {
    auto status = run("runtime_start", Json{{"modelPath", c.path}});
    ASSERT_FALSE(status) << c.path;
    EXPECT_EQ(status.error(), c.error);
  }
  EXPECT_TRUE(fake.records("start").empty());
  EXPECT_FALSE(state.db->get_setting("default_model_path").value());
}

TEST_F(RuntimeStartTest, CatalogProjectorOnlyForModelsInTheModelsFolder) {
  const auto row = catalog::curated_catalog().front();
  go_offline();
  // In the models folder with its projector missing: offline, nothing is fetched, and the model
  // starts without it, since text needs no projector.
  auto inside = sandbox.make_model(row.filename);
  auto text_only = run("runtime_start", Json{{"modelPath", inside.string()}});
  ASSERT_TRUE(text_only) << text_only.error();
  auto argv = last_argv();
  EXPECT_EQ(std::find(argv.begin(), argv.end(), "--mmproj"), argv.end());
  EXPECT_FALSE(fs::exists(inside.parent_path() / *row.mmproj_filename));

  // Elsewhere: nothing is fetched next to it, so the start goes on without a projector.
  auto outside = sandbox.make_model(row.filename, 16, sandbox.tmp() / "elsewhere");
  auto started = run("runtime_start", Json{{"modelPath", outside.string()}});
  ASSERT_TRUE(started) << started.error();
  EXPECT_FALSE(fs::exists(outside.parent_path() / *row.mmproj_filename));
  argv = last_argv();
  EXPECT_EQ(std::find(argv.begin(), argv.end(), "--mmproj"), argv.end());

  // A projector already beside a model in the models folder is passed to the server.
  const auto projector = sandbox.make_model(*row.mmproj_filename);
  auto with_projector = run("runtime_start", Json{{"modelPath", inside.string()}});
  ASSERT_TRUE(with_projector) << with_projector.error();
  argv = last_argv();
  ASSERT_GE(argv.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(argv.end() - 2, argv.end()),
            (std::vector<std::string>{"--mmproj", projector.string()}));
}

// The server refuses the projector: a catalog projector goes (the next start fetches it
// again); one the user put beside their own model stays.
TEST_F(RuntimeStartTest, ProjectorTheServerRefusesIsRemovedWhenItCanBeFetchedAgain) {
  const auto row = catalog::curated_catalog().front();
  const auto log = sandbox.tmp() / "refusal.log";
  rttest::write_file(log, "clip_init: failed to load model\nfailed to load multimodal model, 'p.gguf'\n");
  fake.set("LLAMA_FAKE_LOG_FILE", log.string());
  fake.set("LLAMA_FAKE_READY_MS", "never");
  fake.set("LLAMA_FAKE_EXIT_WHILE_LOADING_MS", "30");
  struct Case {
    std::string model, projector;
    bool removed;
  };
  for (const auto& c : {Case{row.filename, *row.mmproj_filename, true}, Case{"own.gguf", "own-mmproj.gguf", false}}) {
    SCOPED_TRACE(c.model);
    const auto model = sandbox.make_model(c.model);
    const auto projector = sandbox.make_model(c.projector);
    auto started = run("runtime_start", Json{{"modelPath", model.string()}});
    ASSERT_FALSE(started);
    EXPECT_NE(started.error().find("failed to load multimodal model"), std::string::npos) << started.error();
    EXPECT_EQ(fs::exists(projector), !c.removed);
    EXPECT_TRUE(fs::exists(model));
    fs::remove(model);
    fs::remove(projector);
  }
}

TEST_F(RuntimeStartTest, StatusWithoutAServerAndUnregisteredState) {
  state.runtime = std::make_shared<RuntimeState>();
  auto status = run("runtime_status");
  ASSERT_TRUE(status);
  EXPECT_EQ(dump_compact(*status), R"({"running":false,"ready":false,"port":null,"model_path":null,"binary_path":")" +
                                       rttest::fake_llama_server().string() + R"("})");
  state.runtime.reset();
  EXPECT_FALSE(run("runtime_status"));
}

}  // namespace
}  // namespace quorel
