// Db::open: the key, the one-time encryption, the probe, the recovery and the schema.
#include <format>

#include "db/db.hpp"
#include "db/fts_rank.hpp"
#include "db/keyfile.hpp"
#include "db/lock.hpp"
#include "db/open_steps.hpp"
#include "db/orphan_chunks.hpp"
#include "db/sqlite.hpp"
#include "paths/paths.hpp"
#include "util/log.hpp"

namespace quorel {
namespace {

namespace fs = std::filesystem;

// The schema, the ranking function and the mark, on a store that opened with its key.
std::expected<void, db::OpenFailure> prepare_steps(sqlite3* conn) {
  auto failure = [conn](std::string text) { return std::unexpected(db::OpenFailure{sqlite3_extended_errcode(conn), std::move(text)}); };
  if (auto s = db::setup_schema(conn); !s) return failure(s.error());
  // Left for the next open when it fails: stray chunks cost the embedding pass, not the data.
  if (auto s = db::remove_orphan_chunks(conn); !s) log::warn(std::format("base: extraits orphelins gardés ({})", s.error()));
  for (auto step : {db::install_rank_function, db::mark_complete})
    if (auto s = step(conn); !s) return failure(s.error());
  return {};
}

// A damaged page is noted when a step meets it: the rollback of that step's transaction clears
// the connection's error code before the failure reaches here.
std::expected<void, db::OpenFailure> prepare(sqlite3* conn) {
  bool damaged = false;
  db::set_damage_listener(conn, [](void* seen) { *static_cast<bool*>(seen) = true; }, &damaged);
  auto prepared = prepare_steps(conn);
  db::set_damage_listener(conn, nullptr, nullptr);
  if (!prepared && damaged) prepared.error().code = SQLITE_CORRUPT;
  return prepared;
}

}  // namespace

Result<std::unique_ptr<Db>> Db::open(const fs::path& db_file) {
  auto dir = paths::app_data_dir();
  if (!dir) return fail(dir.error());
  return open(db_file, *dir / ".db-key");
}

Result<std::unique_ptr<Db>> Db::open(const fs::path& db_file, const fs::path& key_file) {
  // An encrypted store without its key is never set aside for a new key: the key may come
  // back, and only the user moves the store away to start afresh. A plain copy left by an
  // interrupted migration still holds everything, and needs no key.
  auto missing = db::key_file_missing(key_file);
  if (!missing) return fail(missing.error());
  auto pre = db::pre_encrypt_path(db_file);
  if (*missing && db::holds_encrypted_bytes(db_file) && !(db::path_exists(pre) && db::is_plaintext_sqlite(pre)))
    return fail(std::string(db::missing_key_words) + key_file.string());
  auto key = db::load_or_create_key(key_file);
  if (!key) return fail(key.error());

  bool migrated = false;
  std::optional<fs::path> set_aside;
  const bool plain_store = db::path_exists(db_file) && db::is_plaintext_sqlite(db_file);
  if (!plain_store && db::path_exists(pre) && db::is_plaintext_sqlite(pre)) {
    auto holds = db::holds_store(db_file, *key);
    if (holds && *holds) {
      // An export only ever lands whole under the store's name, so a store the key opens is the
      // live one, rows written since the copy included: the copy goes, nothing is exported.
      db::finish_migration(db_file);
    } else if (holds) {
      if (auto s = db::resume_migration(db_file, *key); !s) return fail(s.error());
      migrated = true;
    } else if (db::is_unreadable(holds.error())) {
      // Another key or damage: the file is kept aside, never removed, and the copy is
      // exported again.
      auto kept_at = db::set_aside_unreadable(db_file, holds.error());
      if (!kept_at) return fail(kept_at.error().text);
      set_aside = std::move(*kept_at);
      if (auto s = db::resume_migration(db_file, *key); !s) return fail(s.error());
      migrated = true;
    } else {
      // Not read (another process holding its lock): both files stay as they are.
      return fail(holds.error().text);
    }
  } else if (plain_store) {
    // A plain copy beside a plain store is stale: the store itself is the one encrypted.
    if (auto s = db::encrypt_plaintext(db_file, *key); !s) return fail(s.error());
    migrated = true;
  }

  auto conn = db::open_with_key(db_file, *key);
  if (!conn && migrated) {
    // The encrypted copy did not open: the plain copy stays the store, tried again next start.
    db::undo_migration(db_file);
    return fail(conn.error().text);
  }
  auto recover = [&](const db::OpenFailure& why) -> std::expected<sqlite3*, db::OpenFailure> {
    auto recovered = db::recover_unreadable(db_file, *key, why);
    if (!recovered) return std::unexpected(recovered.error());
    set_aside = recovered->kept_at;
    return recovered->conn;
  };
  if (!conn) {
    if (!db::path_exists(db_file) || db::is_plaintext_sqlite(db_file) || !db::is_unreadable(conn.error()))
      return fail(conn.error().text);
    conn = recover(conn.error());
    if (!conn) return fail(conn.error().text);
  }
  if (migrated) db::finish_migration(db_file);

  auto prepared = prepare(*conn);
  if (!prepared && db::is_unreadable(prepared.error()) && !set_aside) {
    // A damaged page the probe did not read: the file goes aside as an unreadable one does.
    sqlite3_close(*conn);
    conn = recover(prepared.error());
    if (!conn) return fail(conn.error().text);
    prepared = prepare(*conn);
  }
  if (!prepared) {
    sqlite3_close(*conn);
    return fail(prepared.error().text);
  }
  return std::unique_ptr<Db>(new Db(*conn, db_file, std::move(set_aside)));
}

Db::Db(sqlite3* conn, fs::path file, std::optional<fs::path> set_aside)
    : conn_(conn),
      vectors_([this](const std::function<void(sqlite3*)>& work) {
        Lock lock(*this);
        if (lock.poisoned() || lock.closed()) return false;
        work(lock.conn());
        return true;
      }),
      file_(std::move(file)),
      set_aside_(std::move(set_aside)) {
  sqlite3_update_hook(conn_, &Db::on_row_write, this);
  // A statement that meets a damaged page tells it as the background check does.
  db::set_damage_listener(conn_, [](void* self) { static_cast<Db*>(self)->note_damage(); }, this);
}

Db::~Db() {
  vectors_.stop();
  sqlite3_close_v2(conn_);
}

void Db::on_row_write(void* self, int, const char* database, const char* table, long long rowid) {
  if (std::string_view(database) != "main") return;
  auto* db = static_cast<Db*>(self);
  db->file_lengths_.note_write(table);
  db->vectors_.note_write(table, rowid);
}

}  // namespace quorel
