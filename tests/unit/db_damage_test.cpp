// A damaged store: never deleted, a start-up text that says where the file is and how to start
// afresh, and the background check that notices damage the open did not read.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "db/quick_check.hpp"
#include "support/db_fixture.hpp"
#include "support/log_capture.hpp"

namespace quorel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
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

void flip_byte(const fs::path& file, std::uintmax_t offset) {
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  f.seekg(static_cast<std::streamoff>(offset));
  char c = 0;
  f.read(&c, 1);
  f.seekp(static_cast<std::streamoff>(offset));
  c = static_cast<char>(c ^ 0x5a);
  f.write(&c, 1);
}

TEST(DbDamage, TruncatedStoreIsKeptAndTheTextSaysHowToStartAfresh) {
  TempDir dir;
  fill_store(dir);
  const auto file = dir / "quorel.db";
  fs::resize_file(file, fs::file_size(file) / 3);
  const auto size = fs::file_size(file);
  auto db = open_in(dir);
  ASSERT_FALSE(db);
  EXPECT_NE(db.error().find("database disk image is malformed"), std::string::npos) << db.error();
  EXPECT_NE(db.error().find("Le fichier " + file.string() + " est endommagé ; il est conservé tel quel."), std::string::npos)
      << db.error();
  EXPECT_NE(db.error().find("déplacez-le hors de ce dossier"), std::string::npos) << db.error();
  EXPECT_EQ(fs::file_size(file), size);  // nothing deleted, nothing moved
  EXPECT_FALSE(fs::exists(dir / "quorel.db.broken"));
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
  {
    testing::LogCapture log;
    db::quick_check_in_background(file, dir / ".db-key");
    for (int i = 0; i < 600 && line.empty(); ++i) {
      std::this_thread::sleep_for(50ms);
      if (auto lines = log.lines(); !lines.empty()) line = lines.front();
    }
  }
  EXPECT_TRUE(line.starts_with("base endommagée: ")) << line;
  EXPECT_NE(line.find((*findings)[0]), std::string::npos) << line;
}

}  // namespace
}  // namespace quorel
