/*
 * Removes, once per store, file chunks that have no file row, with SQLite's user_version as the
 * mark that the sweep is done. A marked store returns before a transaction begins.
 */
#include "db/orphan_chunks.hpp"

#include <format>

#include "db/sqlite.hpp"

namespace quorel::db {
namespace {

// user_version 1 marks the rowid-keyed full-text tables (schema.cpp); 2, this sweep done.
constexpr int kOrphanChunksSwept = 2;

}  // namespace

Status remove_orphan_chunks(sqlite3* conn) {
  auto version = query_int(conn, "PRAGMA user_version", "");
  if (!version) return fail(version.error());
  if (*version >= kOrphanChunksSwept) return {};
  auto tx = Tx::begin(conn);
  if (!tx) return fail(tx.error());
  if (auto s = exec(conn, "DELETE FROM source_chunks WHERE kind = 'file' AND ref_id NOT IN (SELECT id FROM source_files)");
      !s)
    return s;
  if (auto s = exec(conn, std::format("PRAGMA user_version = {}", kOrphanChunksSwept).c_str()); !s) return s;
  return tx->commit();
}

}  // namespace quorel::db
