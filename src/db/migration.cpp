// The one-time encryption of a plain database an earlier version left. The plain copy waits as
// ".pre-encrypt" until the encrypted one has opened with the key; an interrupted migration is
// resumed from it at the next open. The export is written under a name of its own and renamed to
// the store's name only once whole, so a file under the store's name that the key opens is
// never a partial export: it is the live store and no copy is ever exported over it. A finished
// export also carries a mark (the application id), kept in every store this version opens.
#include <format>

#include "db/open_steps.hpp"
#include "db/sqlite.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace quorel::db {
namespace {

namespace fs = std::filesystem;

// "Qrl1": set in every store this version has completed or opened.
constexpr std::int64_t kCompleteMark = 0x51726c31;

std::string migration_failed(std::string_view why) { return std::format("migration chiffrement impossible: {}", why); }

// Folds the whole write-ahead log into the main file; anything less stops the migration.
Status checkpoint_fully(sqlite3* conn) {
  auto stmt = Stmt::prepare(conn, "PRAGMA wal_checkpoint(TRUNCATE)");
  if (!stmt) return fail(stmt.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (*row && stmt->i64(0) != 0) return fail("le journal WAL n'a pas pu être intégré entièrement");
  return {};
}

void move_back(const fs::path& pre, const fs::path& db_file) {
  std::error_code ec;
  fs::rename(pre, db_file, ec);
}

// Where an export is written before it takes the store's name.
fs::path exporting_path(const fs::path& db_file) {
  auto p = db_file;
  p.replace_extension("db.exporting");
  return p;
}

// Exports the plain ".pre-encrypt" copy into a new encrypted file at db_file.
Status export_encrypted(const fs::path& db_file, const fs::path& pre, const std::string& key) {
  auto conn = open_connection(pre);
  if (!conn) {
    move_back(pre, db_file);
    return fail(conn.error().text);
  }
  const auto target = exporting_path(db_file);
  remove_sidecar(target);  // what an export cut short left
  sqlite3* c = *conn;
  Status done = [&]() -> Status {
    auto attach = Stmt::prepare(c, "ATTACH DATABASE ?1 AS encrypted KEY ?2");
    if (!attach) return fail(attach.error());
    attach->bind(1, text::utf8_lossy(target.string())).bind(2, key);
    if (auto s = attach->run(); !s) return s;
    auto exported = exec(c, "SELECT sqlcipher_export('encrypted')");
    if (exported) exported = exec(c, std::format("PRAGMA encrypted.application_id = {}", kCompleteMark).c_str());
    auto detached = exec(c, "DETACH DATABASE encrypted");
    if (!exported) return exported;
    return detached;
  }();
  sqlite3_close(c);
  if (done) {
    std::error_code ec;
    fs::rename(target, db_file, ec);
    if (ec) done = fail(ec.message());
  }
  if (!done) {
    remove_sidecar(target);
    remove_sidecar(db_file);
    move_back(pre, db_file);
    return fail(migration_failed(done.error()));
  }
  return {};
}

}  // namespace

Status encrypt_plaintext(const fs::path& db_file, const std::string& key) {
  log::info("migration: chiffrement de la base locale");
  {
    auto conn = open_connection(db_file);
    if (!conn) return fail(conn.error().text);
    auto folded = checkpoint_fully(*conn);
    sqlite3_close(*conn);
    if (!folded) return fail(migration_failed(folded.error()));
  }
  auto pre = pre_encrypt_path(db_file);
  if (path_exists(pre)) remove_sidecar(pre);  // a stale copy: the store beside it is newer
  std::error_code ec;
  fs::rename(db_file, pre, ec);
  if (ec) return fail(std::format("impossible de préparer la migration chiffrée: {}", ec.message()));
  // The log was folded in above; what remains of the old side files is empty.
  fs::remove(with_suffix(db_file, "-wal"), ec);
  fs::remove(with_suffix(db_file, "-shm"), ec);
  return export_encrypted(db_file, pre, key);
}

Status resume_migration(const fs::path& db_file, const std::string& key) {
  log::info("migration: reprise du chiffrement de la base locale");
  // Only an empty file (or one set aside already) stands at db_file: nothing there is lost.
  remove_sidecar(db_file);
  return export_encrypted(db_file, pre_encrypt_path(db_file), key);
}

void finish_migration(const fs::path& db_file) {
  const auto pre = pre_encrypt_path(db_file);
  std::error_code ec;
  fs::remove(pre, ec);
  // Harmless beside a store the key opens: the next open removes the copy again.
  if (ec) log::warn(std::format("migration: copie en clair non supprimée ({}): {}", pre.string(), ec.message()));
  fs::remove(with_suffix(pre, "-wal"), ec);
  fs::remove(with_suffix(pre, "-shm"), ec);
}

std::expected<bool, OpenFailure> holds_store(const fs::path& db_file, const std::string& key) {
  if (!path_exists(db_file)) return false;
  auto conn = open_with_key(db_file, key);
  if (!conn) return std::unexpected(conn.error());
  auto tables = query_int(*conn, "SELECT count(*) FROM sqlite_master", "");
  OpenFailure failure{sqlite3_extended_errcode(*conn), tables ? "" : tables.error()};
  sqlite3_close(*conn);
  if (!tables) return std::unexpected(std::move(failure));
  return *tables > 0;
}

Status mark_complete(sqlite3* conn) {
  auto mark = query_int(conn, "PRAGMA application_id", "");
  if (mark && *mark == kCompleteMark) return {};
  return exec(conn, std::format("PRAGMA application_id = {}", kCompleteMark).c_str());
}

void undo_migration(const fs::path& db_file) {
  auto pre = pre_encrypt_path(db_file);
  if (!path_exists(pre)) return;
  remove_sidecar(db_file);
  move_back(pre, db_file);
}

}  // namespace quorel::db
