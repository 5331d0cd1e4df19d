// The factory reset's wipe: every user row, in one transaction.
#include "db/lock.hpp"
#include "db/sqlite.hpp"

namespace quorel {

Status SettingStore::wipe_user_data() {
  QUOREL_DB_LOCK(lock);
  sqlite3* conn = lock.conn();
  auto tx = db::Tx::begin(conn);
  if (!tx) return fail(tx.error());
  // Without the per-row triggers the file index is emptied in one statement.
  if (auto s = Db::drop_source_files_fts_triggers(lock); !s) return s;
  auto wiped = db::exec(conn,
                        "DELETE FROM messages;"
                        "DELETE FROM project_memories;"
                        "DELETE FROM conversations;"
                        "DELETE FROM projects;"
                        "DELETE FROM project_source_roots;"
                        "DELETE FROM source_chunks;"
                        "DELETE FROM source_files_fts;"
                        "DELETE FROM source_files;"
                        "DELETE FROM source_roots;"
                        "DELETE FROM models;"
                        "DELETE FROM settings;");
  auto reinstalled = Db::install_source_files_fts_triggers(lock);
  if (!reinstalled) return reinstalled;  // the rollback restores the triggers too
  if (!wiped) return wiped;
  // The hook sees no row of a table emptied in one statement.
  lock.vectors().reload();
  return tx->commit();
}

}  // namespace quorel
