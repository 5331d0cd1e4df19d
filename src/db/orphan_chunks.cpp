#include "db/orphan_chunks.hpp"

#include "db/sqlite.hpp"

namespace quorel::db {

Status remove_orphan_chunks(sqlite3* conn) {
  return exec(conn,
              "DELETE FROM source_chunks WHERE kind = 'file' AND ref_id NOT IN (SELECT id FROM source_files)");
}

}  // namespace quorel::db
