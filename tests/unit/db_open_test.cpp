// Opening the encrypted store: the key file, the probe, recovery and the one-time encryption.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <functional>

#include "db/sqlite.hpp"
#include "support/db_fixture.hpp"
#include "support/log_capture.hpp"

namespace quorel {
namespace {

namespace fs = std::filesystem;
using testing::open_in;
using testing::TempDir;
using testing::read_text;
using testing::sql_exec;
using testing::sql_scalar;
using testing::write_text;

bool has_sqlite_header(const fs::path& p) { return read_text(p).starts_with(std::string("SQLite format 3\0", 16)); }

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A plain database written the way an earlier version left it: the first schema, WAL mode,
// and rows still only in the "-wal" (no checkpoint at close).
void write_plain_store(const fs::path& file, bool keep_wal) {
  sqlite3* c = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &c), SQLITE_OK);
  if (keep_wal) sqlite3_db_config(c, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  const char* sql = R"sql(
    PRAGMA journal_mode=WAL;
    CREATE TABLE conversations (id TEXT PRIMARY KEY, title TEXT NOT NULL, model_path TEXT,
      system_prompt TEXT, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
    CREATE TABLE messages (id TEXT PRIMARY KEY, conversation_id TEXT NOT NULL, role TEXT NOT NULL,
      content TEXT NOT NULL, created_at TEXT NOT NULL,
      FOREIGN KEY(conversation_id) REFERENCES conversations(id) ON DELETE CASCADE);
    INSERT INTO conversations VALUES ('c1', 'Vacances', NULL, NULL, '2024-01-01T10:00:00+00:00', '2024-01-01T10:00:00+00:00');
    INSERT INTO messages VALUES ('m1', 'c1', 'user', 'billets de train', '2024-01-01T10:00:00+00:00');
    INSERT INTO messages VALUES ('m2', 'c1', 'summary', 'résumé', '2024-01-01T10:01:00+00:00');
    INSERT INTO messages VALUES ('m3', 'c1', 'assistant', '   ', '2024-01-01T10:02:00+00:00');
  )sql";
  ASSERT_EQ(sqlite3_exec(c, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(c);
  sqlite3_close(c);
}

TEST(DbOpen, FirstStartCreatesKeyAndEncryptedFileThatReopens) {
  TempDir dir;
  {
    auto db = open_in(dir);
    ASSERT_TRUE(db) << db.error();
    ASSERT_TRUE((*db)->create_conversation("Gardée", std::nullopt, std::nullopt, false));
  }
  std::string key = read_text(dir / ".db-key");
  ASSERT_EQ(key.size(), 64u);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
  struct stat st{};
  ASSERT_EQ(::stat((dir / ".db-key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(has_sqlite_header(dir / "quorel.db"));

  auto again = open_in(dir);
  ASSERT_TRUE(again) << again.error();
  auto list = (*again)->list_conversations();
  ASSERT_TRUE(list && list->size() == 1);
  EXPECT_EQ((*list)[0].title, "Gardée");
  EXPECT_EQ(read_text(dir / ".db-key"), key);
  // Nothing but the store, its log files and the key: no temporary key file stays behind.
  for (const auto& name : names_in(dir.path())) EXPECT_TRUE(name.starts_with("quorel.db") || name == ".db-key") << name;
}

TEST(DbOpen, EncryptedFileFailsToReadWithoutTheKey) {
  TempDir dir;
  { ASSERT_TRUE(open_in(dir)); }
  EXPECT_EQ(sql_scalar(dir / "quorel.db", "", "SELECT count(*) FROM sqlite_master"), "error: file is not a database");
  std::string key = read_text(dir / ".db-key");
  EXPECT_NE(sql_scalar(dir / "quorel.db", key, "SELECT count(*) FROM sqlite_master").substr(0, 6), "error:");
}

TEST(DbOpen, KeyFileForms) {
  std::string good(64, 'a');
  struct Case {
    std::string content;
    bool opens;
  } cases[] = {
      {good + "\n", true},
      {"  " + good + "\r\n", true},
      {good.substr(0, 63), false},
      {good + "a", false},
      {good.substr(0, 63) + "g", false},
      {"", false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_text(dir / ".db-key", c.content);
    auto db = open_in(dir);
    EXPECT_EQ(bool(db), c.opens) << "key file: [" << c.content << "]";
    if (!c.opens) {
      EXPECT_EQ(db.error(), "fichier de clé invalide: " + (dir / ".db-key").string());
      EXPECT_FALSE(fs::exists(dir / "quorel.db"));  // the store is never touched
      EXPECT_EQ(read_text(dir / ".db-key"), c.content);
    }
  }
}

TEST(DbOpen, UpperCasedKeyIsAnotherPassphraseAndTheOldFileIsSetAside) {
  TempDir dir;
  {
    auto db = open_in(dir);
    ASSERT_TRUE(db);
    ASSERT_TRUE((*db)->set_setting("k", "v"));
  }
  std::string key = read_text(dir / ".db-key");
  std::string upper = key;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_NE(upper, key);  // 32 random bytes hold at least one letter
  write_text(dir / ".db-key", upper);

  auto db = open_in(dir);
  ASSERT_TRUE(db) << db.error();
  EXPECT_EQ(*(*db)->get_setting("k"), std::nullopt);
  ASSERT_TRUE(fs::exists(dir / "quorel.db.broken"));
  EXPECT_EQ(sql_scalar(dir / "quorel.db.broken", key, "SELECT value FROM settings WHERE key = 'k'"), "v");
}

// Writes a row that stays only in the store's "-wal" (no checkpoint at close).
void write_row_into_log(const fs::path& file, const std::string& key, const std::string& value) {
  sqlite3* c = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &c), SQLITE_OK);
  sqlite3_key_v2(c, "main", key.data(), static_cast<int>(key.size()));
  sqlite3_db_config(c, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  std::string sql = "INSERT INTO settings (key, value) VALUES ('k', '" + value + "')";
  ASSERT_EQ(sqlite3_exec(c, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(c);
  sqlite3_close(c);
}

TEST(DbOpen, RecoveryKeepsEarlierBrokenCopiesAndMovesTheLogFiles) {
  TempDir dir;
  { ASSERT_TRUE(open_in(dir)); }
  std::vector<std::string> keys;
  for (int round = 0; round < 2; ++round) {
    keys.push_back(read_text(dir / ".db-key"));
    write_row_into_log(dir / "quorel.db", keys.back(), "round " + std::to_string(round));
    ASSERT_GT(fs::file_size(dir / "quorel.db-wal"), 0u);
    // A key file replaced by another valid key: the old store cannot be read with it.
    write_text(dir / ".db-key", std::string(64, static_cast<char>('a' + round)));
    auto db = open_in(dir);
    ASSERT_TRUE(db) << db.error();
  }
  ASSERT_TRUE(fs::exists(dir / "quorel.db.broken"));
  ASSERT_TRUE(fs::exists(dir / "quorel.db.broken.2"));
  EXPECT_TRUE(fs::exists(dir / "quorel.db.broken-wal"));
  // Each copy still holds the row that was only in its log.
  EXPECT_EQ(sql_scalar(dir / "quorel.db.broken", keys[0], "SELECT value FROM settings WHERE key = 'k'"), "round 0");
  EXPECT_EQ(sql_scalar(dir / "quorel.db.broken.2", keys[1], "SELECT value FROM settings WHERE key = 'k'"), "round 1");
}

// A store whose key file is gone is told as such and left as it is: no new key is drawn over
// it and nothing is set aside, so the key put back opens the store with everything in it. With
// the store moved away too, the start is a first one.
TEST(DbOpen, AStoreWithoutItsKeyFileIsLeftUntouchedUntilTheKeyComesBack) {
  TempDir dir;
  {
    auto db = open_in(dir);
    ASSERT_TRUE(db);
    ASSERT_TRUE((*db)->set_setting("k", "v"));
  }
  const std::string key = read_text(dir / ".db-key");
  const std::string store = read_text(dir / "quorel.db");
  fs::remove(dir / ".db-key");
  for (int start = 0; start < 2; ++start) {
    auto db = open_in(dir);
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error(), "fichier de clé absent: " + (dir / ".db-key").string());
    EXPECT_FALSE(fs::exists(dir / ".db-key"));
    EXPECT_EQ(read_text(dir / "quorel.db"), store);
    for (const auto& name : names_in(dir.path())) EXPECT_FALSE(name.starts_with("quorel.db.broken")) << name;
  }
  write_text(dir / ".db-key", key);
  {
    auto db = open_in(dir);
    ASSERT_TRUE(db) << db.error();
    EXPECT_EQ((*db)->set_aside_at_open(), std::nullopt);
    EXPECT_EQ(*(*db)->get_setting("k"), "v");
  }
  fs::remove(dir / ".db-key");
  fs::rename(dir / "quorel.db", dir / "moved.db");
  for (const char* side : {"-wal", "-shm"}) fs::remove(dir / (std::string("quorel.db") + side));
  auto fresh = open_in(dir);
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_EQ(*(*fresh)->get_setting("k"), std::nullopt);
  EXPECT_NE(read_text(dir / ".db-key"), key);
}

// What stands at the key's name must be a regular file: anything else fails start-up at once
// instead of hanging on a FIFO or reading /dev/zero without end.
TEST(DbOpen, KeyFileThatIsNoRegularFileIsRefusedAtOnce) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
      {"folder", [](const fs::path& p) { fs::create_directory(p); }},
  };
  for (const auto& c : cases) {
    TempDir dir;
    c.make(dir / ".db-key");
    auto db = open_in(dir);
    ASSERT_FALSE(db) << c.what;
    EXPECT_EQ(db.error(), "fichier de clé invalide: " + (dir / ".db-key").string()) << c.what;
    EXPECT_FALSE(fs::exists(dir / "quorel.db")) << c.what;
  }
}

TEST(DbOpen, KeyFileReachedThroughALinkStillOpensTheStore) {
  TempDir dir;
  fs::create_directory(dir / "keys");
  write_text(dir / "keys" / "real-key", std::string(64, 'b'));
  ::chmod((dir / "keys" / "real-key").c_str(), 0600);
  fs::create_symlink(dir / "keys" / "real-key", dir / ".db-key");
  {
    auto db = open_in(dir);
    ASSERT_TRUE(db) << db.error();
    ASSERT_TRUE((*db)->set_setting("k", "v"));
  }
  auto again = open_in(dir);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ((*again)->get_setting("k").value(), "v");
  EXPECT_TRUE(fs::is_symlink(dir / ".db-key"));
}

TEST(DbOpen, KeyFileOpenToOthersIsBroughtBackTo0600AndLogged) {
  TempDir dir;
  write_text(dir / ".db-key", std::string(64, 'c'));
  ASSERT_EQ(::chmod((dir / ".db-key").c_str(), 0644), 0);
  std::vector<std::string> log_lines;
  Result<std::unique_ptr<Db>> db;
  {
    testing::LogCapture log;
    db = open_in(dir);
    log_lines = log.lines();
  }
  ASSERT_TRUE(db) << db.error();
  struct stat st {};
  ASSERT_EQ(::stat((dir / ".db-key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(log_lines.size(), 1u);
  EXPECT_EQ(log_lines[0], "fichier de clé: permissions 644 ramenées à 600");
}

TEST(DbOpen, ErrorsOtherThanNotADatabaseFailWithoutMovingAnything) {
  TempDir dir;
  fs::create_directory(dir / "quorel.db");  // cannot be opened as a file at all
  auto db = open_in(dir);
  ASSERT_FALSE(db);
  EXPECT_NE(db.error().find("unable to open database file"), std::string::npos) << db.error();
  EXPECT_TRUE(fs::is_directory(dir / "quorel.db"));
  EXPECT_FALSE(fs::exists(dir / "quorel.db.broken"));
}

TEST(DbOpen, AStoreThatCouldNotBeOpenedIsNotCalledUnreadable) {
  TempDir dir;
  fs::create_directory(dir / "quorel.db");
  auto db = open_in(dir);
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error(), "unable to open database file");
}

TEST(DbOpen, PlainStoreWithRowsOnlyInItsLogIsEncryptedOnce) {
  TempDir dir;
  write_plain_store(dir / "quorel.db", /*keep_wal=*/true);
  ASSERT_TRUE(fs::exists(dir / "quorel.db-wal"));
  ASSERT_GT(fs::file_size(dir / "quorel.db-wal"), 0u);

  auto db = open_in(dir);
  ASSERT_TRUE(db) << db.error();
  EXPECT_FALSE(has_sqlite_header(dir / "quorel.db"));
  EXPECT_FALSE(fs::exists(dir / "quorel.db.pre-encrypt"));
  auto conversations = (*db)->list_conversations();
  ASSERT_TRUE(conversations && conversations->size() == 1);
  const Conversation& c = (*conversations)[0];
  EXPECT_FALSE(c.pinned);
  EXPECT_FALSE(c.ephemeral);
  EXPECT_EQ(c.project_id, std::nullopt);
  auto messages = (*db)->list_messages("c1");
  ASSERT_TRUE(messages && messages->size() == 3);
  EXPECT_FALSE((*messages)[0].local_sources);
  // The message index is filled once: the user message, not the summary nor the blank reply.
  std::string key = read_text(dir / ".db-key");
  EXPECT_EQ(sql_scalar(dir / "quorel.db", key, "SELECT count(*) FROM messages_fts"), "1");
  EXPECT_EQ(sql_scalar(dir / "quorel.db", key,
                       "SELECT m.id FROM messages_fts f JOIN messages m ON m.rowid = f.rowid "
                       "WHERE messages_fts MATCH 'train'"),
            "m1");
}

TEST(DbOpen, InterruptedMigrationResumesFromThePreEncryptCopy) {
  TempDir dir;
  write_plain_store(dir / "quorel.db.pre-encrypt", /*keep_wal=*/false);
  write_text(dir / "quorel.db", "partial export");  // what a crash during the export leaves
  auto db = open_in(dir);
  ASSERT_TRUE(db) << db.error();
  EXPECT_FALSE(fs::exists(dir / "quorel.db.pre-encrypt"));
  // A file that cannot be read is never removed on a guess.
  EXPECT_EQ(read_text(dir / "quorel.db.broken"), "partial export");
  auto messages = (*db)->list_messages("c1");
  ASSERT_TRUE(messages);
  EXPECT_EQ(messages->size(), 3u);
}

// A migrated store with a conversation written since, `sql` run on it, and the plain copy put
// back beside it, as a migration whose copy could not be removed leaves them.
void migrate_then_put_the_copy_back(const TempDir& dir, const std::string& sql) {
  write_plain_store(dir / "quorel.db", /*keep_wal=*/false);
  {
    auto db = open_in(dir);
    ASSERT_TRUE(db) << db.error();
    ASSERT_TRUE((*db)->create_conversation("Écrite après", std::nullopt, std::nullopt, false));
  }
  ASSERT_EQ(sql_exec(dir / "quorel.db", read_text(dir / ".db-key"), sql), "");
  write_plain_store(dir / "quorel.db.pre-encrypt", /*keep_wal=*/false);
}

// The copy's removal failed after a finished migration (the copy is put back to stand for
// it) and rows were written since: the next opens keep the store and drop the copy.
TEST(DbOpen, LeftOverCopyBesideACompleteStoreIsRemovedNotExported) {
  struct Case {
    const char* name;
    const char* after_migration;  // SQL run on the encrypted store before the copy comes back
  };
  const Case cases[] = {
      {"marked store", ""},
      // Completed by a build without the mark: only the schema's user_version tells.
      {"store completed before the mark", "PRAGMA application_id = 0;"},
      // Written by a version that kept neither the mark nor a schema version: it opens with the
      // key, so it is the store, whatever a copy beside it holds.
      {"store of an earlier version", "PRAGMA application_id = 0; PRAGMA user_version = 0;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    migrate_then_put_the_copy_back(dir, c.after_migration);
    const std::string key = read_text(dir / ".db-key");
    for (int open = 0; open < 2; ++open) {
      auto db = open_in(dir);
      ASSERT_TRUE(db) << db.error();
      EXPECT_FALSE(fs::exists(dir / "quorel.db.pre-encrypt"));
      auto conversations = (*db)->list_conversations();
      ASSERT_TRUE(conversations);
      EXPECT_EQ(conversations->size(), 2u);
      auto messages = (*db)->list_messages("c1");
      ASSERT_TRUE(messages);
      EXPECT_EQ(messages->size(), 3u);
    }
    EXPECT_EQ(sql_scalar(dir / "quorel.db", key, "PRAGMA application_id"), std::to_string(0x51726c31));
  }
}

// A plain store and a plain copy beside it: the copy is stale, the store is the one encrypted.
TEST(DbOpen, PlainCopyBesideAPlainStoreIsDroppedAndTheStoreEncrypted) {
  TempDir dir;
  write_plain_store(dir / "quorel.db", /*keep_wal=*/false);
  ASSERT_EQ(sql_exec(dir / "quorel.db", "",
                     "INSERT INTO conversations VALUES ('c2', 'Vivante', NULL, NULL, "
                     "'2024-02-01T00:00:00+00:00', '2024-02-01T00:00:00+00:00')"),
            "");
  write_plain_store(dir / "quorel.db.pre-encrypt", /*keep_wal=*/false);
  auto db = open_in(dir);
  ASSERT_TRUE(db) << db.error();
  EXPECT_FALSE(has_sqlite_header(dir / "quorel.db"));
  EXPECT_FALSE(fs::exists(dir / "quorel.db.pre-encrypt"));
  auto conversations = (*db)->list_conversations();
  ASSERT_TRUE(conversations);
  EXPECT_EQ(conversations->size(), 2u);
}

// Another process holding SQLite's lock bytes of a file (pending, reserved and shared), until
// the holder goes.
class LockHolder {
 public:
  explicit LockHolder(const fs::path& file) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      int fd = ::open(file.c_str(), O_RDWR);
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      lock.l_start = 0x40000000;
      lock.l_len = 512;
      char held = fcntl(fd, F_SETLK, &lock) == 0 ? 1 : 0;
      (void)!write(ready[1], &held, 1);
      pause();
      std::_Exit(0);
    }
    close(ready[1]);
    char held = 0;
    held_ = read(ready[0], &held, 1) == 1 && held == 1;
    close(ready[0]);
  }
  ~LockHolder() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  bool held() const { return held_; }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

// A stale plain copy beside a store that this start cannot read: the store is never removed
// nor exported over. Locked, both files stay and the start fails; under another key, the store
// goes aside like any unreadable one and the copy is what the start can still read.
TEST(DbOpen, StaleCopyNeverReplacesAStoreThatCouldNotBeRead) {
  TempDir dir;
  migrate_then_put_the_copy_back(dir, "PRAGMA wal_checkpoint(TRUNCATE)");
  const std::string key = read_text(dir / ".db-key");
  const std::string store = read_text(dir / "quorel.db"), copy = read_text(dir / "quorel.db.pre-encrypt");

  {
    LockHolder other(dir / "quorel.db");
    ASSERT_TRUE(other.held());
    auto db = open_in(dir);
    ASSERT_FALSE(db);
    EXPECT_NE(db.error().find("database is locked"), std::string::npos) << db.error();
    EXPECT_EQ(read_text(dir / "quorel.db"), store);
    EXPECT_EQ(read_text(dir / "quorel.db.pre-encrypt"), copy);
    EXPECT_FALSE(fs::exists(dir / "quorel.db.broken"));
  }

  write_text(dir / ".db-key", std::string(64, 'a'));  // another valid key
  {
    auto db = open_in(dir);
    ASSERT_TRUE(db) << db.error();
    EXPECT_EQ((*db)->set_aside_at_open(), dir / "quorel.db.broken");
    EXPECT_EQ((*db)->list_conversations()->size(), 1u);  // the copy's, exported again
  }
  EXPECT_FALSE(fs::exists(dir / "quorel.db.pre-encrypt"));
  EXPECT_EQ(read_text(dir / "quorel.db.broken"), store);
  EXPECT_EQ(sql_scalar(dir / "quorel.db.broken", key, "SELECT count(*) FROM conversations"), "2");
}

// An export that finished but was never opened carries the mark already: kept as it is.
TEST(DbOpen, FinishedExportIsKeptWhenOnlyTheCopyRemains) {
  TempDir dir;
  write_plain_store(dir / "quorel.db", /*keep_wal=*/false);
  ASSERT_TRUE(open_in(dir));
  const std::string key = read_text(dir / ".db-key");
  // Stand-in for a store that was exported and then written to by hand, without a schema pass.
  ASSERT_EQ(sql_exec(dir / "quorel.db", key,
                     "PRAGMA user_version = 0;"
                     "INSERT INTO conversations (id, title, created_at, updated_at) "
                     "VALUES ('c2', 'après', '2024-02-01T00:00:00+00:00', '2024-02-01T00:00:00+00:00');"),
            "");
  write_plain_store(dir / "quorel.db.pre-encrypt", /*keep_wal=*/false);
  auto db = open_in(dir);
  ASSERT_TRUE(db) << db.error();
  EXPECT_FALSE(fs::exists(dir / "quorel.db.pre-encrypt"));
  auto conversations = (*db)->list_conversations();
  ASSERT_TRUE(conversations);
  EXPECT_EQ(conversations->size(), 2u);
}

TEST(DbOpen, IncompleteCheckpointStopsTheMigrationAndDeletesNothing) {
  TempDir dir;
  write_plain_store(dir / "quorel.db", /*keep_wal=*/true);
  // A reader holding the log open keeps the checkpoint from completing.
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open((dir / "quorel.db").c_str(), &reader), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM messages;", nullptr, nullptr, nullptr), SQLITE_OK);
  auto db = open_in(dir);
  sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(reader);
  ASSERT_FALSE(db);
  EXPECT_TRUE(db.error().starts_with("migration chiffrement impossible: ")) << db.error();
  EXPECT_TRUE(has_sqlite_header(dir / "quorel.db"));
  EXPECT_FALSE(fs::exists(dir / "quorel.db.pre-encrypt"));
  EXPECT_EQ(sql_scalar(dir / "quorel.db", "", "SELECT count(*) FROM messages"), "3");
}

TEST(DbOpen, SchemaSetUpRepairsOrphanProjectsAndKeepsRowsOnReopen) {
  TempDir dir;
  { ASSERT_TRUE(open_in(dir)); }
  std::string key = read_text(dir / ".db-key");
  ASSERT_EQ(sql_exec(dir / "quorel.db", key,
                     "PRAGMA foreign_keys=OFF;"
                     "INSERT INTO conversations (id, title, created_at, updated_at, project_id) "
                     "VALUES ('c', 't', '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00', 'gone');"),
            "");
  auto db = open_in(dir);
  ASSERT_TRUE(db) << db.error();
  auto list = (*db)->list_conversations();
  ASSERT_TRUE(list && list->size() == 1);
  EXPECT_EQ((*list)[0].project_id, std::nullopt);
  EXPECT_EQ(sql_scalar(dir / "quorel.db", key, "PRAGMA user_version"), "2");
}

TEST(DbOpen, ChunksWithoutTheirFileAreRemovedAtOpen) {
  TempDir dir;
  {
    auto db = open_in(dir);
    ASSERT_TRUE(db) << db.error();
    auto root = (*db)->insert_source_root("/a", "A", "global");
    ASSERT_TRUE(root);
    ASSERT_TRUE((*db)->apply_source_file_updates(root->id, {{"/a/x", "x", "alpha", 1, 1}}, {}));
    auto files = (*db)->list_files_missing_chunks(1);
    ASSERT_TRUE(files && files->size() == 1);
    ASSERT_TRUE((*db)->replace_file_chunks(files->at(0).first, {"alpha"}, {"h"}));
  }
  std::string key = read_text(dir / ".db-key");
  // A store of an earlier version, with chunks of a file removed while its chunks were written.
  ASSERT_EQ(sql_exec(dir / "quorel.db", key,
                     "PRAGMA user_version = 1;"
                     "INSERT INTO source_chunks (id, kind, ref_id, chunk_idx, text, content_hash, updated_at) "
                     "VALUES ('o1', 'file', 'gone', 0, 'orphelin', 'h0', '2024-01-01T00:00:00+00:00'), "
                     "('o2', 'file', 'gone', 1, 'orphelin', 'h1', '2024-01-01T00:00:00+00:00');"),
            "");
  ASSERT_TRUE(open_in(dir));
  EXPECT_EQ(sql_scalar(dir / "quorel.db", key, "SELECT group_concat(text) FROM source_chunks"), "alpha");
  EXPECT_EQ(sql_scalar(dir / "quorel.db", key, "PRAGMA user_version"), "2");
}

}  // namespace
}  // namespace quorel
