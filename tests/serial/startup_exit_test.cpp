// The start-up hook and the exit handler in process: the eight objects, the sweep before the
// store, the exit order of the two servers, and which servers the sweep leaves alone.
#include <gtest/gtest.h>

#include <condition_variable>
#include <format>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "app/emitter.hpp"
#include "commands/boot_snapshot.hpp"

#include "db/db.hpp"
#include "embeddings/embed_runtime.hpp"
#include "lib.hpp"
#include "network/gate.hpp"
#include "runtime/runtime_state.hpp"
#include "support/core_process.hpp"
#include "support/db_fixture.hpp"
#include "support/hub_emitter.hpp"

namespace quorel {

struct EmbedRuntimeTestAccess {
  static void plant(EmbedRuntime& e, Child child, std::uint16_t port) {
    std::lock_guard lock(e.mu_);
    e.child_ = std::move(child);
    e.port_ = port;
    e.ready_ = true;
  }
  static bool stopped(EmbedRuntime& e) {
    std::lock_guard lock(e.mu_);
    return !e.child_ && !e.port_ && !e.ready_;
  }
};

namespace {

using namespace std::chrono_literals;
using coretest::SignalWitness;

class StartupExit : public ::testing::Test {
 protected:
  std::filesystem::path data_dir() const { return home.path() / "Quorel"; }
  coretest::Scratch home;
  coretest::EnvOverride xdg{"XDG_DATA_HOME", home.path().string()};
  coretest::EnvOverride path{"PATH", std::format("{}:{}", QUOREL_FAKES_DIR, std::getenv("PATH"))};
  RunningTasks tasks;
};

TEST_F(StartupExit, BootRegistersEveryObjectWithItsInitialValue) {
  AppState state;
  ASSERT_TRUE(boot_app(state));
  EXPECT_TRUE(std::filesystem::exists(data_dir() / "quorel.db"));
  ASSERT_TRUE(state.db && state.network && state.runtime && state.scan && state.generation && state.embed &&
              state.compact && state.download);
  EXPECT_FALSE(state.network->offline);  // fresh store, no model
  EXPECT_FALSE(state.runtime->status().running);
  EXPECT_FALSE(state.scan->busy || state.scan->cancel || state.generation->busy || state.generation->cancel ||
               state.compact->busy || state.download->cancel);
  EXPECT_TRUE(EmbedRuntimeTestAccess::stopped(*state.embed));
  EXPECT_EQ(state.db->get_setting("offline_migrated_v2").value(), "1");
  on_exit(state, tasks);
}

TEST_F(StartupExit, BootKeepsAnOfflineChoiceOnceAModelIsInstalled) {
  {
    AppState state;
    ASSERT_TRUE(boot_app(state));
    std::filesystem::create_directories(data_dir() / "models");
    std::ofstream(data_dir() / "models" / "m.gguf") << "GGUF";
    ASSERT_TRUE(state.db->upsert_model(ModelRecord{.id = "m", .name = "m", .path = (data_dir() / "models" / "m.gguf").string(),
                                                   .source = "catalog", .size_bytes = 4, .created_at = "2025-01-01T00:00:00+00:00"}));
    ASSERT_TRUE(state.db->set_setting("offline_mode", "true"));
  }
  AppState state;
  ASSERT_TRUE(boot_app(state));
  EXPECT_TRUE(state.network->offline);
}

TEST_F(StartupExit, BootPurgesEphemeralConversationsAndSweepsStrayServers) {
  {
    AppState state;
    ASSERT_TRUE(boot_app(state));
    ASSERT_TRUE(state.db->create_conversation("gone", std::nullopt, std::nullopt, true));
    ASSERT_TRUE(state.db->create_conversation("kept", std::nullopt, std::nullopt, false));
  }  // no exit handler: as after a crash
  SignalWitness stray;
  AppState state;
  ASSERT_TRUE(boot_app(state));
  EXPECT_TRUE(stray.terminated());
  auto conversations = state.db->list_conversations();
  ASSERT_TRUE(conversations);
  ASSERT_EQ(conversations->size(), 1u);
  EXPECT_EQ(conversations->front().title, "kept");
}

// A download cut short by a crash leaves its in-progress file, as large as the whole model.
TEST_F(StartupExit, BootRemovesInProgressDownloadsOfAnEarlierRun) {
  std::filesystem::create_directories(data_dir() / "models");
  std::ofstream(data_dir() / "models" / "big.gguf.partial") << "GGUF part";
  std::ofstream(data_dir() / "models" / "kept.gguf") << "GGUF";
  AppState state;
  ASSERT_TRUE(boot_app(state));
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "models" / "big.gguf.partial"));
  EXPECT_TRUE(std::filesystem::exists(data_dir() / "models" / "kept.gguf"));
  on_exit(state, tasks);

  // A first start creates no models folder for the look: it comes with the first download.
  std::filesystem::remove_all(data_dir() / "models");
  AppState again;
  ASSERT_TRUE(boot_app(again));
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "models"));
  on_exit(again, tasks);
}

// A server the user runs by hand, or one serving another data folder, is not this app's.
TEST_F(StartupExit, StartAndExitLeaveServersThisDataFolderDidNotStart) {
  SignalWitness by_hand(std::nullopt);
  SignalWitness other_folder(platform::ProcessMark{"QUOREL_DATA_FOLDER", (home.path() / "Other").string()});
  SignalWitness prefix_only(platform::ProcessMark{"QUOREL_DATA_FOLDER", home.path().string()});
  SignalWitness ours;
  {
    AppState state;
    ASSERT_TRUE(boot_app(state));
    on_exit(state, tasks);
  }
  EXPECT_TRUE(ours.terminated());
  for (auto* witness : {&by_hand, &other_folder, &prefix_only}) EXPECT_FALSE(witness->gone());
}

TEST_F(StartupExit, DataFolderFailureStopsBeforeTheStore) {
  std::ofstream(home.path() / "file") << "x";
  coretest::EnvOverride bad("XDG_DATA_HOME", (home.path() / "file").string());
  AppState state;
  auto booted = boot_app(state);
  ASSERT_FALSE(booted);
  EXPECT_FALSE(booted.error().empty());
  EXPECT_FALSE(state.db || state.network || state.runtime || state.embed);
}

// The embedding server is killed and reaped before the chat server's stop, whose sweep would
// otherwise have sent it SIGTERM.
TEST_F(StartupExit, ExitStopsTheEmbeddingServerBeforeTheChatServer) {
  AppState state;
  ASSERT_TRUE(boot_app(state));
  std::ofstream(data_dir() / "model.gguf") << "GGUF";
  auto started = state.runtime->start((data_dir() / "model.gguf").string(), RuntimeOpts{8192, 2, AccelMode::Cpu}, std::nullopt);
  ASSERT_TRUE(started) << started.error();
  ASSERT_TRUE(state.runtime->child_alive());

  SignalWitness embed_server;
  EmbedRuntimeTestAccess::plant(*state.embed, Child(embed_server.pid()), 9);
  on_exit(state, tasks);

  EXPECT_FALSE(embed_server.terminated());  // SIGKILL from its own stop, not the sweep's SIGTERM
  EXPECT_TRUE(embed_server.gone());         // and reaped before on_exit returned
  EXPECT_FALSE(state.runtime->child_alive());
  EXPECT_FALSE(state.runtime->status().running);
  EXPECT_TRUE(EmbedRuntimeTestAccess::stopped(*state.embed));
  // After the exit handler no embedding server starts again.
  EXPECT_EQ(state.embed->ensure_server().error(), "embeddings arrêtés");
}

TEST_F(StartupExit, ExitWithoutChatStateRunsTheSweep) {
  AppState state;
  ASSERT_TRUE(boot_app(state));
  ASSERT_TRUE(state.db->create_conversation("e", std::nullopt, std::nullopt, true));
  state.runtime.reset();
  SignalWitness stray;
  on_exit(state, tasks);
  EXPECT_TRUE(stray.terminated());
  auto reopened = Db::open(data_dir() / "quorel.db");
  ASSERT_TRUE(reopened) << reopened.error();
  EXPECT_EQ((*reopened)->list_conversations()->size(), 0u);
}

TEST_F(StartupExit, ExitWithNothingRegisteredStillSweeps) {
  AppState state;
  SignalWitness stray;
  on_exit(state, tasks);
  EXPECT_TRUE(stray.terminated());
}

// The page's side of the events: what was emitted, waited for with a generous bound.
class RecordingPage : public Emitter {
 public:
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mu_);
    events_.emplace_back(std::string(event), payload);
    cv_.notify_all();
  }
  std::optional<Json> wait_for(std::string_view event) {
    std::unique_lock lock(mu_);
    auto found = [&]() -> const Json* {
      for (const auto& [name, payload] : events_)
        if (name == event) return &payload;
      return nullptr;
    };
    cv_.wait_for(lock, 60s, [&] { return found() != nullptr; });
    if (const Json* payload = found()) return *payload;
    return std::nullopt;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, Json>> events_;
};

// An unreadable store set aside at start-up, and damage the background check finds after it,
// both reach the page: in the boot snapshot and, for the check, as an event.
TEST_F(StartupExit, DamagedStoresAreToldToThePage) {
  const auto file = data_dir() / "quorel.db";
  {
    AppState state;
    ASSERT_TRUE(boot_app(state));
    auto c = state.db->create_conversation("gros", std::nullopt, std::nullopt, false);
    ASSERT_TRUE(c) << c.error();
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(state.db->add_message(c->id, "user", std::string(2000, 'a' + i % 26)));
    on_exit(state, tasks);
  }
  testing::flip_byte(file, std::filesystem::file_size(file) - 2000);  // message text: the store still opens
  {
    AppState state;
    RecordingPage page;
    ASSERT_TRUE(boot_app(state, &page));
    auto told = page.wait_for("store:damaged");
    ASSERT_TRUE(told);
    EXPECT_EQ(dump_compact(*told), dump_compact(Json{{"path", file.string()}}));
    auto boot = get_boot(*state.db, *state.runtime, *state.network);
    ASSERT_TRUE(boot) << boot.error();
    EXPECT_EQ(boot->store_damaged, file.string());
    EXPECT_EQ(boot->store_set_aside, std::nullopt);
    on_exit(state, tasks);
  }
  testing::flip_byte(file, 100);  // page 1: the store no longer opens
  {
    AppState state;
    RecordingPage page;
    ASSERT_TRUE(boot_app(state, &page));
    auto boot = get_boot(*state.db, *state.runtime, *state.network);
    ASSERT_TRUE(boot) << boot.error();
    auto json = to_json(*boot);
    EXPECT_EQ(json["store_set_aside"], (data_dir() / "quorel.db.broken").string());
    EXPECT_EQ(json["store_damaged"], nullptr);
    on_exit(state, tasks);
  }
}

// A task still running at exit is cancelled and waited for before the store closes; the store is
// then closed, and later calls fail instead of touching it.
TEST_F(StartupExit, ExitLetsARunningTaskEndThenClosesTheStore) {
  AppState state;
  ASSERT_TRUE(boot_app(state));
  CommandTable table;
  table.task("slow_write", [&state](Call&) -> Result<Json> {
    while (!state.scan->cancel.load()) std::this_thread::sleep_for(5ms);
    auto made = state.db->create_conversation("written while quitting", std::nullopt, std::nullopt, false);
    if (!made) return fail(made.error());
    return Json(true);
  });
  test::RecordingEmitter events;
  Dispatcher dispatcher(table, state, events);
  std::promise<Result<Json>> answer;
  ASSERT_TRUE(dispatcher.dispatch("slow_write", Json::object(), [&answer](Result<Json> r) { answer.set_value(std::move(r)); }));

  EXPECT_TRUE(on_exit(state, dispatcher.tasks()));
  auto answered = answer.get_future();
  ASSERT_EQ(answered.wait_for(0s), std::future_status::ready);
  EXPECT_TRUE(answered.get());
  EXPECT_EQ(state.db->list_conversations().error(), "base fermée");
  auto reopened = Db::open(data_dir() / "quorel.db");
  ASSERT_TRUE(reopened) << reopened.error();
  auto titles = (*reopened)->list_conversations();
  ASSERT_TRUE(titles);
  ASSERT_EQ(titles->size(), 1u);
  EXPECT_EQ(titles->front().title, "written while quitting");
}

}  // namespace
}  // namespace quorel
