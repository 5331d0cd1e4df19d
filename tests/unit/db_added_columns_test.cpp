// Columns an earlier version's store lacks, added when it opens. Only the column itself says it
// is already there: an ALTER that fails for another reason (here a full disk) fails the open, and
// the next open, with room again, adds it. The cut state of replies and its one-time fill of old
// cut replies land together or not at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <format>

#include "db/sqlite.hpp"
#include "support/db_fixture.hpp"
#include "support/small_disk.hpp"

namespace quorel {
namespace {

namespace fs = std::filesystem;
using testing::read_text;

constexpr std::uint64_t MiB = 1024 * 1024;
constexpr const char* kCutReply = "Il était une fois...";

struct AddedColumn {
  const char* table;
  const char* column;
};

constexpr AddedColumn kAddedColumns[] = {
    {"conversations", "pinned"},  {"conversations", "ephemeral"}, {"conversations", "project_id"},
    {"messages", "local_sources"}, {"messages", "unfinished"},     {"source_roots", "scope"},
};

Result<std::unique_ptr<Db>> open_at(const fs::path& dir) { return Db::open(dir / "quorel.db", dir / ".db-key"); }

// A current store with a conversation, a reply that was cut and a folder; its key text.
std::string write_store(const fs::path& dir) {
  fs::create_directories(dir);
  auto db = open_at(dir);
  EXPECT_TRUE(db) << db.error();
  if (!db) return {};
  auto c = (*db)->create_conversation("Ancienne", std::nullopt, std::nullopt, false);
  EXPECT_TRUE(c);
  if (!c) return {};
  auto reply = (*db)->add_message(c->id, "assistant", kCutReply);
  EXPECT_TRUE(reply && (*db)->update_reply(reply->id, kCutReply, true));
  EXPECT_TRUE((*db)->insert_source_root("/notes", "Notes", "global"));
  return read_text(dir / ".db-key");
}

// A second keyed connection to a store (one key derivation for all the statements of a case).
class Keyed {
 public:
  Keyed(const fs::path& file, const std::string& key) {
    sqlite3_open(file.c_str(), &conn_);
    sqlite3_key_v2(conn_, "main", key.data(), static_cast<int>(key.size()));
  }
  ~Keyed() { sqlite3_close(conn_); }
  Keyed(const Keyed&) = delete;
  Keyed& operator=(const Keyed&) = delete;
  // The error text, or "".
  std::string exec(const std::string& sql) {
    auto s = db::exec(conn_, sql.c_str());
    return s ? "" : s.error();
  }
  std::int64_t number(const std::string& sql) { return *db::query_int(conn_, sql, ""); }
  bool has_column(const AddedColumn& added) {
    return *db::query_int(conn_, std::format("SELECT count(*) FROM pragma_table_xinfo('{}') WHERE name = ?", added.table),
                          added.column) == 1;
  }

 private:
  sqlite3* conn_ = nullptr;
};

// The store as an earlier version left it, without the column. A column holding a foreign key
// cannot be dropped: its table is written again without it.
void remove_column(Keyed& store, const AddedColumn& added) {
  std::string sql = std::format("ALTER TABLE {} DROP COLUMN {}", added.table, added.column);
  if (std::string_view(added.column) == "project_id")
    sql = R"sql(
      PRAGMA foreign_keys=OFF;
      CREATE TABLE older (id TEXT PRIMARY KEY, title TEXT NOT NULL, model_path TEXT, system_prompt TEXT,
        created_at TEXT NOT NULL, updated_at TEXT NOT NULL, pinned INTEGER NOT NULL DEFAULT 0,
        ephemeral INTEGER NOT NULL DEFAULT 0);
      INSERT INTO older SELECT id, title, model_path, system_prompt, created_at, updated_at, pinned, ephemeral
        FROM conversations;
      DROP TABLE conversations;
      ALTER TABLE older RENAME TO conversations;
    )sql";
  ASSERT_EQ(store.exec(sql), "");
}

// Every table the added columns belong to reads through the store.
void expect_reads(Db& db) {
  auto conversations = db.list_conversations();
  ASSERT_TRUE(conversations) << conversations.error();
  ASSERT_EQ(conversations->size(), 1u);
  auto messages = db.list_messages(conversations->front().id);
  ASSERT_TRUE(messages) << messages.error();
  ASSERT_EQ(messages->size(), 1u);
  EXPECT_TRUE(messages->front().unfinished);
  auto roots = db.list_source_roots();
  ASSERT_TRUE(roots) << roots.error();
  ASSERT_EQ(roots->size(), 1u);
  EXPECT_EQ(roots->front().scope, "global");
}

class DbAddedColumns : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!disk.mounted()) GTEST_SKIP() << "no small disk to fill: " << disk.reason();
  }

  // With `store` keeping the side files open and the log emptied, no byte is left: the first
  // write of an open is the one refused, while everything that only reads still works.
  void fill_disk(Keyed& store) {
    ASSERT_EQ(store.exec("PRAGMA wal_checkpoint(TRUNCATE)"), "");
    disk.fill_leaving(0);
  }
  void free_disk() { fs::remove(disk.path() / "filler"); }

  test::SmallDisk disk{16 * MiB};
};

TEST_F(DbAddedColumns, AColumnTheDiskHadNoRoomForFailsTheOpenAndIsAddedAtTheNext) {
  for (const auto& added : kAddedColumns) {
    SCOPED_TRACE(added.column);
    const fs::path dir = disk.path() / added.column;
    const std::string key = write_store(dir);
    ASSERT_FALSE(key.empty());
    Keyed store(dir / "quorel.db", key);
    remove_column(store, added);
    fill_disk(store);

    auto full = open_at(dir);
    ASSERT_FALSE(full) << "opened without its column";
    EXPECT_EQ(full.error(), "database or disk is full");
    EXPECT_FALSE(store.has_column(added));

    free_disk();
    auto db = open_at(dir);
    ASSERT_TRUE(db) << db.error();
    EXPECT_TRUE(store.has_column(added));
    expect_reads(**db);
  }
}

// Nothing to add: the open only reads, so a current store opens even with no byte free.
TEST_F(DbAddedColumns, ACurrentStoreOpensOnAFullDiskUnchanged) {
  const fs::path dir = disk.path() / "current";
  const std::string key = write_store(dir);
  ASSERT_FALSE(key.empty());
  Keyed store(dir / "quorel.db", key);
  const std::int64_t schema = store.number("PRAGMA schema_version");
  fill_disk(store);
  auto db = open_at(dir);
  ASSERT_TRUE(db) << db.error();
  expect_reads(**db);
  EXPECT_EQ(store.number("PRAGMA schema_version"), schema);
}

// A fill that fails takes the new column back with it: the next open adds both, and the old cut
// reply reads as cut.
TEST(DbAddedColumnsFill, TheCutStateAndItsFillLandTogether) {
  testing::TempDir dir;
  const AddedColumn unfinished{"messages", "unfinished"};
  const std::string key = write_store(dir.path());
  ASSERT_FALSE(key.empty());
  Keyed store(dir / "quorel.db", key);
  remove_column(store, unfinished);
  ASSERT_EQ(store.exec("CREATE TRIGGER refuse_fill BEFORE UPDATE ON messages "
                       "BEGIN SELECT RAISE(ABORT, 'remplissage refusé'); END"),
            "");

  auto refused = open_at(dir.path());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "remplissage refusé");
  EXPECT_FALSE(store.has_column(unfinished));

  ASSERT_EQ(store.exec("DROP TRIGGER refuse_fill"), "");
  auto db = open_at(dir.path());
  ASSERT_TRUE(db) << db.error();
  expect_reads(**db);
}

// A damaged page met by the fill sets the store aside as any unreadable one, although the fill's
// transaction was rolled back since.
TEST(DbAddedColumnsFill, ADamagedPageMetByTheFillSetsTheStoreAside) {
  testing::TempDir dir;
  const std::string key = write_store(dir.path());
  ASSERT_FALSE(key.empty());
  std::int64_t messages_page = 0;
  {
    Keyed store(dir / "quorel.db", key);
    remove_column(store, {"messages", "unfinished"});
    messages_page = store.number("SELECT rootpage FROM sqlite_master WHERE name = 'messages'");
  }
  testing::flip_byte(dir / "quorel.db", (messages_page - 1) * 4096 + 200);
  auto db = open_at(dir.path());
  ASSERT_TRUE(db) << db.error();
  EXPECT_EQ((*db)->set_aside_at_open(), dir / "quorel.db.broken");
}

}  // namespace
}  // namespace quorel
