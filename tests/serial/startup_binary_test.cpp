// Start-up and exit through the real binary under a private X display: the stray-server sweep,
// ephemeral conversations across a SIGKILL, the orderly SIGTERM exit, and the failure path.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "db/db.hpp"
#include "support/core_process.hpp"

namespace quorel {
namespace {

using namespace std::chrono_literals;
using coretest::AppProcess;

class StartupBinary : public ::testing::Test {
 protected:
  std::filesystem::path data_dir() const { return home.path() / "Quorel"; }
  std::filesystem::path log() const { return home.path() / "app.log"; }
  std::unique_ptr<AppProcess> launch(const std::filesystem::path& data_home) {
    return std::make_unique<AppProcess>(display.name(), data_home, tools.path(), log());
  }
  std::unique_ptr<AppProcess> launch() { return launch(home.path()); }

  // The store as the app opens it; a second connection beside the app's, in WAL mode.
  std::unique_ptr<Db> open_store() {
    std::filesystem::create_directories(data_dir());
    auto db = Db::open(data_dir() / "quorel.db", data_dir() / ".db-key");
    if (!db) throw std::runtime_error(db.error());
    return std::move(*db);
  }

  // Start-up has finished once the offline sync (its last store step) wrote its marker.
  bool wait_for_boot(Db& db) {
    for (int i = 0; i < 600; ++i) {
      auto marker = db.get_setting("offline_migrated_v2");
      if (marker && *marker) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  static void wait_for_file(const std::filesystem::path& file) {
    for (int i = 0; i < 600 && !std::filesystem::exists(file); ++i) std::this_thread::sleep_for(50ms);
  }

  static std::vector<std::string> titles(Db& db) {
    std::vector<std::string> out;
    const auto conversations = db.list_conversations().value();
    for (auto& c : conversations) out.push_back(c.title);
    return out;
  }

  coretest::PrivateDisplay display;
  coretest::Scratch home;
  coretest::Scratch tools;
};

TEST_F(StartupBinary, SweepEndsAStrayServerAtStartUp) {
  Child stray = coretest::start_sleeping_llama_server(tools.path(), platform::ProcessMark{"QUOREL_DATA_FOLDER", data_dir().string()});
  auto app = launch();
  EXPECT_TRUE(coretest::wait_for_exit(stray, 30s)) << coretest::read_text(log());
  if (!stray.reaped()) stray.kill_and_wait();
  // The key file is written before the database; only then may a second connection open it.
  wait_for_file(data_dir() / "quorel.db");
  auto db = open_store();
  ASSERT_TRUE(wait_for_boot(*db)) << coretest::read_text(log());
  app->terminate();
  auto status = coretest::wait_for_exit(app->child(), 30s);
  ASSERT_TRUE(status) << coretest::read_text(log());
  EXPECT_EQ(*status, 0) << coretest::read_text(log());
}

TEST_F(StartupBinary, AServerStartedByHandOutlivesTheAppsStartAndExit) {
  Child by_hand = coretest::start_sleeping_llama_server(tools.path());
  auto db = open_store();
  auto app = launch();
  ASSERT_TRUE(wait_for_boot(*db)) << coretest::read_text(log());
  app->terminate();
  auto status = coretest::wait_for_exit(app->child(), 30s);
  ASSERT_TRUE(status) << coretest::read_text(log());
  EXPECT_EQ(*status, 0);
  EXPECT_FALSE(by_hand.try_wait()) << "the app ended a server it did not start";
  by_hand.kill_and_wait();
}

TEST_F(StartupBinary, EphemeralConversationOutlivesAKillButNotTheNextStart) {
  auto db = open_store();
  auto app = launch();
  ASSERT_TRUE(wait_for_boot(*db)) << coretest::read_text(log());
  ASSERT_TRUE(db->create_conversation("ephemeral", std::nullopt, std::nullopt, true));
  ASSERT_TRUE(db->create_conversation("kept", std::nullopt, std::nullopt, false));
  app->kill();
  ASSERT_TRUE(coretest::wait_for_exit(app->child(), 30s));
  EXPECT_EQ(titles(*db).size(), 2u);  // no exit handler ran

  ASSERT_TRUE(db->clear_setting("offline_migrated_v2"));
  app = launch();
  ASSERT_TRUE(wait_for_boot(*db)) << coretest::read_text(log());
  EXPECT_EQ(titles(*db), std::vector<std::string>{"kept"});
  app->terminate();
  auto status = coretest::wait_for_exit(app->child(), 30s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
}

// A second start on the folder of a running app (a double click on the launcher) ends at once
// and touches nothing the first has: its server, its download's partial file, its ephemeral
// conversation.
TEST_F(StartupBinary, ASecondStartOnTheSameFolderEndsAndTouchesNothingOfTheFirst) {
  auto db = open_store();
  auto first = launch();
  ASSERT_TRUE(wait_for_boot(*db)) << coretest::read_text(log());
  ASSERT_TRUE(db->create_conversation("ephemeral", std::nullopt, std::nullopt, true));
  Child server = coretest::start_sleeping_llama_server(tools.path(), platform::ProcessMark{"QUOREL_DATA_FOLDER", data_dir().string()});
  std::filesystem::create_directories(data_dir() / "models");
  const auto partial = data_dir() / "models" / "model.gguf.partial";
  std::ofstream(partial) << "GGUF";

  auto second = launch();
  auto status = coretest::wait_for_exit(second->child(), 30s);
  ASSERT_TRUE(status) << coretest::read_text(log());
  EXPECT_EQ(*status, 0);
  EXPECT_FALSE(server.try_wait()) << "the second start ended the first one's server";
  EXPECT_TRUE(std::filesystem::exists(partial));
  EXPECT_EQ(titles(*db), std::vector<std::string>{"ephemeral"});
  EXPECT_FALSE(first->child().try_wait());

  first->terminate();
  ASSERT_TRUE(coretest::wait_for_exit(first->child(), 30s));
  if (!server.reaped()) server.kill_and_wait();
}

TEST_F(StartupBinary, OrderlyExitPurgesEphemeralConversations) {
  auto db = open_store();
  auto app = launch();
  ASSERT_TRUE(wait_for_boot(*db)) << coretest::read_text(log());
  ASSERT_TRUE(db->create_conversation("ephemeral", std::nullopt, std::nullopt, true));
  app->terminate();
  auto status = coretest::wait_for_exit(app->child(), 30s);
  ASSERT_TRUE(status) << coretest::read_text(log());
  EXPECT_EQ(*status, 0);
  EXPECT_TRUE(titles(*db).empty());
}

// SQLCipher's own log would write "hmac check failed" lines on a key that does not open the file.
TEST_F(StartupBinary, AStoreTheKeyCannotReadWritesNoCipherLog) {
  open_store().reset();
  {
    std::ofstream key(data_dir() / ".db-key", std::ios::trunc);
    key << std::string(64, 'a');
  }
  auto app = launch();
  // The app sets the unreadable file aside and starts on a new store with that key.
  wait_for_file(data_dir() / "quorel.db.broken");
  auto db = open_store();
  ASSERT_TRUE(wait_for_boot(*db)) << coretest::read_text(log());
  app->terminate();
  auto status = coretest::wait_for_exit(app->child(), 30s);
  ASSERT_TRUE(status) << coretest::read_text(log());
  const std::string text = coretest::read_text(log());
  EXPECT_EQ(text.find("hmac"), std::string::npos) << text;
  EXPECT_EQ(text.find("sqlcipher"), std::string::npos) << text;
}

TEST_F(StartupBinary, DataFolderFailureReportsAndExitsWithOne) {
  std::ofstream(home.path() / "plain-file") << "x";
  auto app = launch(home.path() / "plain-file");
  std::string text;
  for (int i = 0; i < 600 && text.find("Quorel démarrage: ") == std::string::npos; ++i) {
    std::this_thread::sleep_for(50ms);
    text = coretest::read_text(log());
  }
  ASSERT_NE(text.find("Quorel démarrage: "), std::string::npos) << text;
  std::this_thread::sleep_for(500ms);  // the dialog is up; SIGTERM dismisses it
  app->terminate();
  auto status = coretest::wait_for_exit(app->child(), 30s);
  ASSERT_TRUE(status) << text;
  EXPECT_EQ(*status, 1);
  text = coretest::read_text(log());
  auto line_start = text.find("Quorel démarrage: ");
  auto line_end = text.find('\n', line_start);
  ASSERT_NE(line_end, std::string::npos);
  EXPECT_GT(line_end, line_start + std::string("Quorel démarrage: ").size());  // the error text follows
  EXPECT_FALSE(std::filesystem::exists(home.path() / "plain-file" / "Quorel"));
}

}  // namespace
}  // namespace quorel
