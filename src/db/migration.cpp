// The one-time encryption of a plain database an earlier version left. The plain copy waits as
// ".pre-encrypt" until the encrypted file has opened with the key; an interrupted migration is
// resumed from it at the next open. A finished export carries a mark (the application id) in
// the encrypted file itself, written before the copy may go: a store with the mark is never
// exported over again, so a copy whose removal failed cannot replace the live store later.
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

// Exports the plain ".pre-encrypt" copy into a new encrypted file at db_file.
Status export_encrypted(const fs::path& db_file, const fs::path& pre, const std::string& key) {
  auto conn = open_connection(pre);
  if (!conn) {
    move_back(pre, db_file);
    return fail(conn.error().text);
  }
  sqlite3* c = *conn;
  Status done = [&]() -> Status {
    auto attach = Stmt::prepare(c, "ATTACH DATABASE ?1 AS encrypted KEY ?2");
    if (!attach) return fail(attach.error());
    attach->bind(1, text::utf8_lossy(db_file.string())).bind(2, key);
    if (auto s = attach->run(); !s) return s;
    auto exported = exec(c, "SELECT sqlcipher_export('encrypted')");
    if (exported) exported = exec(c, std::format("PRAGMA encrypted.application_id = {}", kCompleteMark).c_str());
    auto detached = exec(c, "DETACH DATABASE encrypted");
    if (!exported) return exported;
    return detached;
  }();
  sqlite3_close(c);
  if (!done) {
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
  if (path_exists(pre)) {
    // Two plain copies: keep both and let the user decide rather than overwrite one.
    if (is_plaintext_sqlite(pre))
      return fail(std::format("impossible de préparer la migration chiffrée: {} existe déjà", pre.string()));
    remove_sidecar(pre);
  }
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
  // Whatever stands at db_file was exported from the copy and never used since: redo it.
  remove_sidecar(db_file);
  return export_encrypted(db_file, pre_encrypt_path(db_file), key);
}

void finish_migration(const fs::path& db_file) {
  const auto pre = pre_encrypt_path(db_file);
  std::error_code ec;
  fs::remove(pre, ec);
  // Harmless now that the store carries the mark: the next open removes the copy again.
  if (ec) log::warn(std::format("migration: copie en clair non supprimée ({}): {}", pre.string(), ec.message()));
  fs::remove(with_suffix(pre, "-wal"), ec);
  fs::remove(with_suffix(pre, "-shm"), ec);
}

std::expected<bool, OpenFailure> export_is_complete(const fs::path& db_file, const std::string& key) {
  if (!path_exists(db_file)) return false;
  auto conn = open_with_key(db_file, key);
  if (!conn) return std::unexpected(conn.error());
  auto read = [&](const char* sql) -> std::expected<std::int64_t, OpenFailure> {
    auto value = query_int(*conn, sql, "");
    if (!value) return std::unexpected(OpenFailure{sqlite3_extended_errcode(*conn), value.error()});
    return *value;
  };
  auto mark = read("PRAGMA application_id");
  // Stores completed before the mark existed: the schema set-up of their first open left a
  // user_version, which an export never carries.
  auto version = mark ? read("PRAGMA user_version") : mark;
  sqlite3_close(*conn);
  if (!version) return std::unexpected(version.error());
  return *mark == kCompleteMark || *version != 0;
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
