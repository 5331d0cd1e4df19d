// Db::open: the key, the one-time encryption, the probe, the recovery and the schema.
#include <format>

#include "db/db.hpp"
#include "db/fts_rank.hpp"
#include "db/keyfile.hpp"
#include "db/open_steps.hpp"
#include "db/orphan_chunks.hpp"
#include "db/sqlite.hpp"
#include "paths/paths.hpp"
#include "util/log.hpp"

namespace quorel {
namespace {

namespace fs = std::filesystem;

// A damaged file is never deleted nor set aside on a guess; the user is told where it is and
// how to start afresh.
std::string with_damage_advice(const std::string& text, const fs::path& db_file) {
  return std::format(
      "{}\n\nLe fichier {} est endommagé ; il est conservé tel quel. Pour repartir d'une base vide, "
      "déplacez-le hors de ce dossier (ou renommez-le), puis relancez Quorel.",
      text, db_file.string());
}

bool is_damage(int code) { return (code & 0xff) == SQLITE_CORRUPT; }

}  // namespace

Result<std::unique_ptr<Db>> Db::open(const fs::path& db_file) {
  auto dir = paths::app_data_dir();
  if (!dir) return fail(dir.error());
  return open(db_file, *dir / ".db-key");
}

Result<std::unique_ptr<Db>> Db::open(const fs::path& db_file, const fs::path& key_file) {
  auto key = db::load_or_create_key(key_file);
  if (!key) return fail(key.error());

  bool migrated = false;
  auto pre = db::pre_encrypt_path(db_file);
  if (db::path_exists(pre) && db::is_plaintext_sqlite(pre)) {
    if (db::path_exists(db_file) && db::is_plaintext_sqlite(db_file))
      return fail(std::format("impossible de préparer la migration chiffrée: {} existe déjà", pre.string()));
    if (db::export_is_complete(db_file, *key)) {
      // The export finished and only the copy's removal failed: the store may hold rows
      // written since, so the copy goes and nothing is exported again.
      db::finish_migration(db_file);
    } else {
      if (auto s = db::resume_migration(db_file, *key); !s) return fail(s.error());
      migrated = true;
    }
  } else if (db::path_exists(db_file) && db::is_plaintext_sqlite(db_file)) {
    if (auto s = db::encrypt_plaintext(db_file, *key); !s) return fail(s.error());
    migrated = true;
  }

  auto conn = db::open_with_key(db_file, *key);
  if (!conn && migrated) {
    // The encrypted copy did not open: the plain copy stays the store, tried again next start.
    db::undo_migration(db_file);
    return fail(conn.error().text);
  }
  if (!conn) {
    bool unreadable = (conn.error().code & 0xff) == SQLITE_NOTADB;
    if (!db::path_exists(db_file) || db::is_plaintext_sqlite(db_file)) return fail(conn.error().text);
    if (is_damage(conn.error().code)) return fail(with_damage_advice(conn.error().text, db_file));
    if (!unreadable) return fail(conn.error().text);
    conn = db::recover_unreadable(db_file, *key, conn.error());
    if (!conn) return fail(conn.error().text);
  }
  if (migrated) db::finish_migration(db_file);

  if (auto s = db::setup_schema(*conn); !s) {
    bool damaged = is_damage(sqlite3_extended_errcode(*conn));
    sqlite3_close(*conn);
    return fail(damaged ? with_damage_advice(s.error(), db_file) : s.error());
  }
  // Left for the next open when it fails: stray chunks cost the embedding pass, not the data.
  if (auto s = db::remove_orphan_chunks(*conn); !s) log::warn(std::format("base: extraits orphelins gardés ({})", s.error()));
  if (auto s = db::install_rank_function(*conn); !s) {
    sqlite3_close(*conn);
    return fail(s.error());
  }
  if (auto s = db::mark_complete(*conn); !s) {
    sqlite3_close(*conn);
    return fail(s.error());
  }
  return std::unique_ptr<Db>(new Db(*conn));
}

Db::~Db() { sqlite3_close_v2(conn_); }

}  // namespace quorel
