// The schema, created and brought up to date on every open. Statements are idempotent, or
// ALTERs that add a column an older file lacks. Full-text rows are keyed by their source row's
// rowid; files keyed the older way are rebuilt once, marked by user_version 1.
#include <format>

#include "db/cut_mark.hpp"
#include "db/db.hpp"
#include "db/lock.hpp"
#include "db/open_steps.hpp"
#include "db/usage_days.hpp"
#include "db/sqlite.hpp"

namespace quorel {
namespace {

constexpr int kRowidKeyedFts = 1;

// IF NOT EXISTS leaves an existing table as it is, so a column added to these definitions would
// not reach older files; that is the work of add_column. The foreign_keys setting belongs to the
// connection, not the file, and SQLite ignores it inside a transaction, so this text runs on each
// open and outside any transaction. A negative cache_size counts KiB: 65536 KiB is 64 MiB.
constexpr const char* kCoreTables = R"sql(
PRAGMA journal_mode=WAL;
PRAGMA foreign_keys=ON;
-- Up to 64 MiB of decrypted pages: searches read the same chunks and index pages again.
PRAGMA cache_size=-65536;
CREATE TABLE IF NOT EXISTS conversations (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  model_path TEXT,
  system_prompt TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS messages (
  id TEXT PRIMARY KEY,
  conversation_id TEXT NOT NULL,
  role TEXT NOT NULL,
  content TEXT NOT NULL,
  created_at TEXT NOT NULL,
  FOREIGN KEY(conversation_id) REFERENCES conversations(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_messages_conversation_created ON messages(conversation_id, created_at);
CREATE TABLE IF NOT EXISTS models (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  path TEXT NOT NULL UNIQUE,
  source TEXT NOT NULL,
  size_bytes INTEGER NOT NULL DEFAULT 0,
  checksum TEXT,
  created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
)sql";

// Deleting a project takes its memories with it through the cascade, whereas its conversations
// stay and lose their project_id.
constexpr const char* kProjectTables = R"sql(
CREATE TABLE IF NOT EXISTS projects (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  instructions TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS project_memories (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  content TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_project_memories_project ON project_memories(project_id, created_at);
)sql";

// ON DELETE SET NULL acts when a project is deleted with foreign keys enforced; it does not
// correct ids that were already dangling, which this update clears.
constexpr const char* kOrphanRepair = R"sql(
UPDATE conversations SET project_id = NULL
WHERE project_id IS NOT NULL AND NOT EXISTS (SELECT 1 FROM projects WHERE id = conversations.project_id);
)sql";

// The UNINDEXED columns are stored to be returned with a hit but cannot be matched. Diacritics are
// removed on both sides, so "ete" finds "été". The table keeps its own copy of the text, and only
// the fill and the triggers below keep it in step with messages.
constexpr const char* kMessagesFts = R"sql(
CREATE VIRTUAL TABLE IF NOT EXISTS messages_fts USING fts5(
  content,
  message_id UNINDEXED,
  conversation_id UNINDEXED,
  role UNINDEXED,
  tokenize = 'unicode61 remove_diacritics 2'
);
)sql";

// The role and text filter must stay the same as in the triggers, or a rebuilt index would differ
// from one kept up to date. It is a plain INSERT with explicit rowids, so it expects an empty
// index.
constexpr const char* kMessagesFill = R"sql(
INSERT INTO messages_fts(rowid, content, message_id, conversation_id, role)
SELECT rowid, content, id, conversation_id, role FROM messages
WHERE role IN ('user', 'assistant', 'system') AND length(trim(content)) > 0;
)sql";

// The update trigger deletes first and inserts only if the new row qualifies, so a message blanked
// by an edit leaves the index. Deleting a rowid that was not indexed does nothing. Changes to
// other columns, such as unfinished, do not touch the index. A trigger that already exists keeps
// its old body, so editing this text changes nothing in existing files unless the trigger is
// dropped first.
constexpr const char* kMessagesTriggers = R"sql(
CREATE TRIGGER IF NOT EXISTS messages_fts_ai AFTER INSERT ON messages
WHEN new.role IN ('user', 'assistant', 'system') AND length(trim(new.content)) > 0
BEGIN
  INSERT INTO messages_fts(rowid, content, message_id, conversation_id, role)
  VALUES (new.rowid, new.content, new.id, new.conversation_id, new.role);
END;
CREATE TRIGGER IF NOT EXISTS messages_fts_ad AFTER DELETE ON messages
BEGIN
  DELETE FROM messages_fts WHERE rowid = old.rowid;
END;
CREATE TRIGGER IF NOT EXISTS messages_fts_au AFTER UPDATE OF content, role ON messages
BEGIN
  DELETE FROM messages_fts WHERE rowid = old.rowid;
  INSERT INTO messages_fts(rowid, content, message_id, conversation_id, role)
  SELECT new.rowid, new.content, new.id, new.conversation_id, new.role
  WHERE new.role IN ('user', 'assistant', 'system') AND length(trim(new.content)) > 0;
END;
)sql";

// A file path is unique across all roots, so with nested roots a file belongs to one of them at a
// time. source_chunks has no foreign key on ref_id: deleting a file does not delete its chunks,
// and the code that removes files must do so, as delete_source_root does. A null embedding lets a
// chunk be stored before its vector exists.
constexpr const char* kSourceTables = R"sql(
CREATE TABLE IF NOT EXISTS source_roots (
  id TEXT PRIMARY KEY,
  path TEXT NOT NULL UNIQUE,
  label TEXT NOT NULL,
  scope TEXT NOT NULL DEFAULT 'global',
  created_at TEXT NOT NULL,
  last_scan_at TEXT,
  file_count INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS project_source_roots (
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  root_id TEXT NOT NULL REFERENCES source_roots(id) ON DELETE CASCADE,
  created_at TEXT NOT NULL,
  PRIMARY KEY (project_id, root_id)
);
CREATE INDEX IF NOT EXISTS idx_project_source_roots_root ON project_source_roots(root_id);
CREATE TABLE IF NOT EXISTS source_files (
  id TEXT PRIMARY KEY,
  root_id TEXT NOT NULL REFERENCES source_roots(id) ON DELETE CASCADE,
  path TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  content TEXT NOT NULL,
  mtime_ms INTEGER NOT NULL DEFAULT 0,
  size_bytes INTEGER NOT NULL DEFAULT 0,
  indexed_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_source_files_root ON source_files(root_id);
-- Covers the indexed-file listing by the path key it compares, so paths are matched (and a
-- prefix found by range) without reading the files' texts.
CREATE INDEX IF NOT EXISTS idx_source_files_path_key
  ON source_files(lower(replace(path, '\', '/')), root_id, name, id, path);
CREATE VIRTUAL TABLE IF NOT EXISTS source_files_fts USING fts5(
  content,
  name,
  file_id UNINDEXED,
  tokenize = 'unicode61 remove_diacritics 2'
);
CREATE TABLE IF NOT EXISTS source_chunks (
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL,
  ref_id TEXT NOT NULL,
  chunk_idx INTEGER NOT NULL,
  text TEXT NOT NULL,
  content_hash TEXT NOT NULL,
  embedding BLOB,
  dim INTEGER,
  updated_at TEXT NOT NULL,
  UNIQUE(kind, ref_id, chunk_idx)
);
CREATE INDEX IF NOT EXISTS idx_source_chunks_ref ON source_chunks(kind, ref_id);
CREATE INDEX IF NOT EXISTS idx_source_chunks_kind ON source_chunks(kind);
)sql";

constexpr const char* kProjectLinks = R"sql(
CREATE TABLE IF NOT EXISTS project_source_roots (
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  root_id TEXT NOT NULL REFERENCES source_roots(id) ON DELETE CASCADE,
  created_at TEXT NOT NULL,
  PRIMARY KEY (project_id, root_id)
);
CREATE INDEX IF NOT EXISTS idx_project_source_roots_root ON project_source_roots(root_id);
)sql";

// Unlike messages, files are indexed whatever their text, even empty. The update trigger watches
// content and name alone, so giving a file another root_id leaves its index row in place.
constexpr const char* kSourceTriggers = R"sql(
CREATE TRIGGER IF NOT EXISTS source_files_fts_ai AFTER INSERT ON source_files
BEGIN
  INSERT INTO source_files_fts(rowid, content, name, file_id) VALUES (new.rowid, new.content, new.name, new.id);
END;
CREATE TRIGGER IF NOT EXISTS source_files_fts_ad AFTER DELETE ON source_files
BEGIN
  DELETE FROM source_files_fts WHERE rowid = old.rowid;
END;
CREATE TRIGGER IF NOT EXISTS source_files_fts_au AFTER UPDATE OF content, name ON source_files
BEGIN
  DELETE FROM source_files_fts WHERE rowid = old.rowid;
  INSERT INTO source_files_fts(rowid, content, name, file_id) VALUES (new.rowid, new.content, new.name, new.id);
END;
)sql";

// Replaces triggers and full-text rows keyed by the id columns (older files, and any file
// copied by sqlcipher_export, which renumbers rowids and drops user_version).
constexpr const char* kRekeyFts = R"sql(
DROP TRIGGER IF EXISTS messages_fts_ai;
DROP TRIGGER IF EXISTS messages_fts_ad;
DROP TRIGGER IF EXISTS messages_fts_au;
DELETE FROM messages_fts;
DROP TRIGGER IF EXISTS source_files_fts_ai;
DROP TRIGGER IF EXISTS source_files_fts_ad;
DROP TRIGGER IF EXISTS source_files_fts_au;
DELETE FROM source_files_fts;
INSERT INTO source_files_fts(rowid, content, name, file_id) SELECT rowid, content, name, id FROM source_files;
)sql";

// Drops the result, so it suits only steps whose failure leaves the store usable.
void ignore(sqlite3* conn, const char* sql) { sqlite3_exec(conn, sql, nullptr, nullptr, nullptr); }

Result<bool> has_column(sqlite3* conn, std::string_view table, std::string_view column) {
  auto found = db::Stmt::prepare(conn, "SELECT EXISTS (SELECT 1 FROM pragma_table_xinfo(?1) WHERE name = ?2)");
  if (!found) return fail(found.error());
  found->bind(1, table).bind(2, column);
  auto row = found->step();
  if (!row) return fail(row.error());
  return found->i64(0) != 0;
}

// Adds a column an older file lacks, with `fill` run once in the same transaction. The column
// itself says whether it is there, so any failure (a full disk, a lock held elsewhere) fails
// the open and the next one tries again, instead of leaving reads to meet a missing column.
Status add_column(sqlite3* conn, std::string_view table, std::string_view column, std::string_view definition,
                  Status (*fill)(sqlite3*) = nullptr) {
  auto there = has_column(conn, table, column);
  if (!there) return fail(there.error());
  if (*there) return {};
  auto tx = db::Tx::begin(conn);
  if (!tx) return fail(tx.error());
  // SQL cannot bind identifiers, so these strings are spliced in and must be literals. SQLite also
  // limits the definition: a NOT NULL column needs a non-null default, and with foreign keys on, a
  // REFERENCES column must default to null, as project_id does.
  const auto alter = std::format("ALTER TABLE {} ADD COLUMN {} {}", table, column, definition);
  if (auto s = db::exec(conn, alter.c_str()); !s) return s;
  if (fill)
    if (auto s = fill(conn); !s) return s;
  return tx->commit();
}

// Stores written before replies kept their cut state knew a cut reply only by the mark the
// turn appended to it: such replies are read as cut once, when the state first appears.
Status mark_old_cut_replies(sqlite3* conn) {
  // A negative start makes substr count from the end: for a mark of 3 characters it compares the
  // last 3 of the reply. A mark quoted in the middle of a reply therefore does not count.
  auto update = db::Stmt::prepare(
      conn, "UPDATE messages SET unfinished = 1 WHERE role = 'assistant' AND substr(content, -length(?1)) = ?1");
  if (!update) return fail(update.error());
  return update->bind(1, db::cut_mark).run();
}

// Needs the message and source tables to exist already. The version is written in the same
// transaction as the rebuild, so a failure leaves the old number and the next open starts over.
Status rekey_fts(sqlite3* conn) {
  auto tx = db::Tx::begin(conn);
  if (!tx) return fail(tx.error());
  // kRekeyFts goes first because it drops the old triggers and empties both indexes. Without the
  // drop, IF NOT EXISTS would keep the old trigger bodies; without the emptying, the fill would
  // meet rowids already in use.
  for (const char* sql : {kRekeyFts, kMessagesFill, kMessagesTriggers, kSourceTriggers})
    if (auto s = db::exec(conn, sql); !s) return s;
  if (auto s = db::exec(conn, "PRAGMA user_version = 1"); !s) return s;
  return tx->commit();
}

}  // namespace

Status Db::install_source_files_fts_triggers(const Lock& lock) { return db::exec(lock.conn(), kSourceTriggers); }

// Until the triggers are installed again, changes to source_files do not reach source_files_fts. A
// caller should do both within one transaction, as SQLite undoes dropped triggers on rollback.
Status Db::drop_source_files_fts_triggers(const Lock& lock) {
  return db::exec(lock.conn(),
                  "DROP TRIGGER IF EXISTS source_files_fts_ai;"
                  "DROP TRIGGER IF EXISTS source_files_fts_ad;"
                  "DROP TRIGGER IF EXISTS source_files_fts_au;");
}

namespace db {

// The order matters: tables come before the columns added to them, projects before the project_id
// that refers to it, and the rebuild after everything it reads. Steps are not wrapped in one
// transaction, so a failure keeps those already done, and the next open passes over them.
Status setup_schema(sqlite3* conn) {
  if (auto s = exec(conn, kCoreTables); !s) return s;
  if (auto s = add_column(conn, "conversations", "pinned", "INTEGER NOT NULL DEFAULT 0"); !s) return s;
  if (auto s = add_column(conn, "conversations", "ephemeral", "INTEGER NOT NULL DEFAULT 0"); !s) return s;
  if (auto s = exec(conn, kProjectTables); !s) return s;
  if (auto s = add_column(conn, "conversations", "project_id", "TEXT REFERENCES projects(id) ON DELETE SET NULL"); !s)
    return s;
  if (auto s = add_column(conn, "messages", "local_sources", "TEXT"); !s) return s;
  if (auto s = add_column(conn, "messages", "unfinished", "INTEGER NOT NULL DEFAULT 0", mark_old_cut_replies); !s)
    return s;
  if (auto s = exec(conn, kOrphanRepair); !s) return s;

  // A new file has user_version 0 and so goes through rekey_fts once, on empty tables. A failed
  // read is treated the same way: the index is rebuilt.
  auto version = query_int(conn, "PRAGMA user_version", "");
  bool rowid_keyed = version && *version >= kRowidKeyedFts;

  if (auto s = exec(conn, kMessagesFts); !s) return s;
  // For files keyed the older way the fill is left to rekey_fts, which empties the index in any
  // case.
  if (rowid_keyed) {
    // Only whether the index is empty matters; counting it would read the whole index.
    auto any = query_int(conn, "SELECT EXISTS (SELECT 1 FROM messages_fts)", "");
    // A failed fill does not stop the open; the index stays empty, and the next open finds it so
    // and tries again.
    if (!any || *any == 0) ignore(conn, kMessagesFill);
  }
  if (auto s = exec(conn, kMessagesTriggers); !s) return s;
  if (auto s = setup_usage_days(conn); !s) return s;

  if (auto s = exec(conn, kSourceTables); !s) return s;
  if (auto s = add_column(conn, "source_roots", "scope", "TEXT NOT NULL DEFAULT 'global'"); !s) return s;
  if (auto s = exec(conn, kProjectLinks); !s) return s;
  if (auto s = exec(conn, kSourceTriggers); !s) return s;

  // Comes last because it reads source_files and replaces triggers of the same names that the
  // steps above left untouched in an older file.
  if (!rowid_keyed) return rekey_fts(conn);
  return {};
}

}  // namespace db
}  // namespace quorel
