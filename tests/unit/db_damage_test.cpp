// A damaged store: never deleted, set aside so that the start goes on, and the background check
// that notices damage the open did not read.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "db/quick_check.hpp"
#include "support/db_fixture.hpp"
#include "support/log_capture.hpp"

namespace quorel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::flip_byte;
using testing::open_in;
using testing::TempDir;

// A store of many pages: the schema first, then a conversation with long messages.
void fill_store(const TempDir& dir) {
  auto db = open_in(dir);
  ASSERT_TRUE(db) << db.error();
  auto c = (*db)->create_conversation("gros", std::nullopt, std::nullopt, false);
  ASSERT_TRUE(c) << c.error();
  for (int i = 0; i < 300; ++i) ASSERT_TRUE((*db)->add_message(c->id, "user", std::string(2000, 'a' + i % 26)));
}

// Every file that cannot be read as a store goes aside (earlier copies kept, numbered) and the
// start goes on with an empty store that says where the old one was kept.
TEST(DbDamage, UnreadableStoresAreSetAsideAndTheStartGoesOn) {
  const struct {
    const char* name;
    std::function<void(const fs::path&)> damage;
  } cases[] = {
      {"truncated to a third", [](const fs::path& f) { fs::resize_file(f, fs::file_size(f) / 3); }},
      {"one byte flipped in page 1", [](const fs::path& f) { flip_byte(f, 100); }},
      {"one byte flipped in the schema's page", [](const fs::path& f) { flip_byte(f, 4096 + 200); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fill_store(dir);
    const auto file = dir / "quorel.db";
    testing::write_text(dir / "quorel.db.broken", "an earlier broken copy");
    c.damage(file);
    const std::string damaged = testing::read_text(file);
    auto db = open_in(dir);
    ASSERT_TRUE(db) << db.error();
    EXPECT_EQ((*db)->set_aside_at_open(), dir / "quorel.db.broken.2");
    EXPECT_EQ(testing::read_text(dir / "quorel.db.broken.2"), damaged);
    EXPECT_EQ(testing::read_text(dir / "quorel.db.broken"), "an earlier broken copy");
    auto conversations = (*db)->list_conversations();
    ASSERT_TRUE(conversations) << conversations.error();
    EXPECT_TRUE(conversations->empty());
    // The next start opens the new store and has nothing to tell.
    db->reset();
    auto again = open_in(dir);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ((*again)->set_aside_at_open(), std::nullopt);
  }
}

TEST(DbDamage, QuickCheckFindsAFlippedPageThatStillOpens) {
  TempDir dir;
  fill_store(dir);
  EXPECT_EQ(db::quick_check(dir / "quorel.db", dir / ".db-key").value(), std::vector<std::string>{});

  const auto file = dir / "quorel.db";
  flip_byte(file, fs::file_size(file) - 2000);  // inside the last page: message text
  auto db = open_in(dir);
  ASSERT_TRUE(db) << db.error();
  auto findings = db::quick_check(file, dir / ".db-key");
  ASSERT_TRUE(findings) << findings.error();
  ASSERT_FALSE(findings->empty());

  std::string line;
  std::atomic<bool> told = false;
  {
    testing::LogCapture log;
    db::quick_check_in_background(file, dir / ".db-key", [&] { told = true; });
    for (int i = 0; i < 600 && !told; ++i) std::this_thread::sleep_for(50ms);
    if (auto lines = log.lines(); !lines.empty()) line = lines.front();
  }
  EXPECT_TRUE(told);
  EXPECT_TRUE(line.starts_with("base endommagée: ")) << line;
  EXPECT_NE(line.find((*findings)[0]), std::string::npos) << line;
}

// A damaged page that a command meets, long after the open, is noted as the background check
// notes it: told once, however many commands meet it.
TEST(DbDamage, ACommandThatMeetsADamagedPageTellsItOnce) {
  TempDir dir;
  fill_store(dir);
  const auto file = dir / "quorel.db";
  {
    // 64 bytes in each of a few pages in the middle, where messages and their index alternate.
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    const auto middle = static_cast<std::streamoff>(fs::file_size(file) / 4096 / 2);
    for (std::streamoff page = middle; page < middle + 8; ++page) {
      f.seekp(page * 4096 + 1000);
      f.write(std::string(64, '\x5a').data(), 64);
    }
  }
  auto db = open_in(dir);
  ASSERT_TRUE(db) << db.error();
  ASSERT_EQ((*db)->set_aside_at_open(), std::nullopt);
  std::atomic<int> told = 0;
  (*db)->on_damage([&] { ++told; });
  auto conversations = (*db)->list_conversations();
  ASSERT_TRUE(conversations && conversations->size() == 1);
  EXPECT_FALSE((*db)->damage_found());
  for (int i = 0; i < 2; ++i) {
    auto messages = (*db)->list_messages((*conversations)[0].id);
    ASSERT_FALSE(messages);
    EXPECT_EQ(messages.error(), "database disk image is malformed");
  }
  EXPECT_TRUE((*db)->damage_found());
  EXPECT_EQ(told.load(), 1);
  (*db)->note_damage();  // the background check, coming second
  EXPECT_EQ(told.load(), 1);
}

}  // namespace
}  // namespace quorel
