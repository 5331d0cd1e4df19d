// Model rows: one per installed model file; listings drop rows whose file has gone.
#include <sys/stat.h>

#include "db/lock.hpp"
#include "db/rows.hpp"
#include "util/time.hpp"

namespace quorel {
namespace {

// Follows symbolic links: a link to a missing file counts as missing, a folder as present.
bool file_present(const std::string& path) {
  // The struct is only there because stat needs somewhere to write; the answer comes from the
  // return value alone.
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// Reads the whole table first, then deletes the rows whose file is gone, then builds the answer,
// so no delete runs while the SELECT is still being stepped. The newest rows come first, and rowid
// settles equal created_at values.
Result<std::vector<ModelRecord>> SettingStore::list_models() {
  QUOREL_DB_LOCK(lock);
  auto stmt = db::Stmt::prepare(lock.conn(),
                                "SELECT id, name, path, source, size_bytes, checksum, created_at "
                                "FROM models ORDER BY created_at DESC, rowid DESC");
  if (!stmt) return fail(stmt.error());
  auto rows = db::collect<ModelRecord>(*stmt, [](const db::Stmt& s) {
    return ModelRecord{s.text(0), s.text(1), s.text(2), s.text(3), s.i64(4), s.opt_text(5), s.text(6)};
  });
  if (!rows) return rows;
  for (const auto& record : *rows) {
    if (file_present(record.path)) continue;
    // A delete that cannot be prepared or run does not fail the listing.
    if (auto del = db::Stmt::prepare(lock.conn(), "DELETE FROM models WHERE id = ?1")) {
      del->bind(1, record.id);
      (void)del->run();  // tried again at the next listing
    }
  }
  // The answer is chosen by looking at the files again, not by what was deleted: a row whose
  // delete failed stays in the table but is still left out here.
  std::vector<ModelRecord> present;
  for (auto& record : *rows)
    if (file_present(record.path)) present.push_back(std::move(record));
  return present;
}

// Path is what identifies a row here. If path P is stored with id "a" and comes in again with id
// "b", the row keeps "a" and its first created_at; only name, source, size and checksum change.
Status SettingStore::upsert_model(const ModelRecord& r) {
  QUOREL_DB_LOCK(lock);
  auto stmt = db::Stmt::prepare(lock.conn(),
                                "INSERT INTO models (id, name, path, source, size_bytes, checksum, created_at) "
                                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
                                "ON CONFLICT(path) DO UPDATE SET name = excluded.name, source = excluded.source, "
                                "size_bytes = excluded.size_bytes, checksum = excluded.checksum");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, r.id).bind(2, r.name).bind(3, r.path).bind(4, r.source).bind(5, r.size_bytes);
  stmt->bind(6, r.checksum).bind(7, r.created_at);
  return stmt->run();
}

// Returns the path the row held, read before the delete because nothing could tell it afterwards;
// an unknown id gives an empty optional, not an error. One lock spans both statements, so the path
// belongs to the row removed. The file itself is not touched here.
Result<std::optional<std::string>> SettingStore::delete_model(std::string_view id) {
  QUOREL_DB_LOCK(lock);
  auto find = db::Stmt::prepare(lock.conn(), "SELECT path FROM models WHERE id = ?1");
  if (!find) return fail(find.error());
  find->bind(1, id);
  auto row = find->step();
  if (!row) return fail(row.error());
  std::optional<std::string> path;
  if (*row) path = find->text(0);
  auto del = db::Stmt::prepare(lock.conn(), "DELETE FROM models WHERE id = ?1");
  if (!del) return fail(del.error());
  del->bind(1, id);
  if (auto s = del->run(); !s) return fail(s.error());
  return path;
}

// Also moves updated_at on each conversation it changes. There is no count of changed rows, so an
// old_path that no conversation uses is a success.
Status SettingStore::reassign_conversation_models(std::string_view old_path, std::optional<std::string> new_path) {
  std::string now = now_rfc3339();
  QUOREL_DB_LOCK(lock);
  auto stmt = db::Stmt::prepare(lock.conn(), "UPDATE conversations SET model_path = ?1, updated_at = ?2 WHERE model_path = ?3");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, new_path).bind(2, now).bind(3, old_path);
  return stmt->run();
}

}  // namespace quorel
