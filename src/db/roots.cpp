// Indexed folders and their links to projects.
#include <format>

#include "db/lock.hpp"
#include "db/rows.hpp"
#include "util/random.hpp"
#include "util/time.hpp"

namespace quorel {
namespace {

// The other roots a file lies under, component by component.
constexpr const char* kHoldingRoot =
    "SELECT r.id FROM source_roots r WHERE r.id <> ?1 "
    "AND substr(source_files.path, 1, length(rtrim(r.path, '/')) + 1) = rtrim(r.path, '/') || '/'";

// Anything but the exact word "project" becomes "global", the empty string and "Project" included,
// so callers never get an error for an unknown scope.
std::string normalise_scope(std::string_view scope) { return scope == "project" ? "project" : "global"; }

// The caller already holds the lock, which lets insert_source_root look up and insert under a
// single one. `where` is spliced into the SQL, so it must be a literal whose one parameter is ?1;
// the value itself goes through `arg`. No matching row is a success holding an empty optional,
// distinct from a failed query.
Result<std::optional<SourceRoot>> find_root(const Db::Lock& lock, const char* where, std::string_view arg) {
  auto stmt = db::Stmt::prepare(lock.conn(), std::format("{} {}", db::kRootSelect, where));
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, arg);
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<SourceRoot>();
  return std::optional<SourceRoot>(db::read_root(*stmt));
}

// `tail` is spliced in as well and nothing is bound, so it may not contain parameters.
Result<std::vector<SourceRoot>> list_roots(const Db::Lock& lock, const char* tail) {
  auto stmt = db::Stmt::prepare(lock.conn(), std::format("{} {}", db::kRootSelect, tail));
  if (!stmt) return fail(stmt.error());
  return db::collect<SourceRoot>(*stmt, db::read_root);
}

}  // namespace

Result<std::optional<SourceRoot>> SourceStore::get_source_root(std::string_view id) {
  QUOREL_DB_LOCK(lock);
  return find_root(lock, "WHERE id = ?1", id);
}

Result<std::optional<SourceRoot>> SourceStore::get_source_root_by_path(std::string_view path) {
  QUOREL_DB_LOCK(lock);
  return find_root(lock, "WHERE path = ?1", path);
}

Result<std::vector<SourceRoot>> SourceStore::list_source_roots() {
  QUOREL_DB_LOCK(lock);
  // A null scope counts as global here, just as kRootSelect reports it. The rowid settles the
  // order of roots created at the same instant.
  return list_roots(lock, "WHERE COALESCE(scope, 'global') = 'global' ORDER BY created_at ASC, rowid ASC");
}

Result<std::vector<SourceRoot>> SourceStore::list_all_source_roots() {
  QUOREL_DB_LOCK(lock);
  return list_roots(lock, "ORDER BY created_at ASC, rowid ASC");
}

Result<std::vector<SourceRoot>> SourceStore::list_project_source_roots(std::string_view project_id) {
  QUOREL_DB_LOCK(lock);
  // The columns are spelled out because `created_at` exists in both joined tables; their order
  // must stay that of kRootSelect, since read_root reads by position. Rows come in the order they
  // were linked to the project, not the order the roots were created.
  auto stmt = db::Stmt::prepare(lock.conn(),
                                "SELECT r.id, r.path, r.label, COALESCE(r.scope, 'global'), r.created_at, "
                                "r.last_scan_at, r.file_count FROM project_source_roots p "
                                "JOIN source_roots r ON r.id = p.root_id WHERE p.project_id = ?1 "
                                "ORDER BY p.created_at ASC, p.rowid ASC");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, project_id);
  return db::collect<SourceRoot>(*stmt, db::read_root);
}

// A path already stored gives back its existing row untouched: the label and scope passed in are
// then ignored, and changing the scope takes set_source_root_scope.
Result<SourceRoot> SourceStore::insert_source_root(std::string_view path, std::string_view label, std::string_view scope) {
  std::string normalised = normalise_scope(scope);
  QUOREL_DB_LOCK(lock);
  auto existing = find_root(lock, "WHERE path = ?1", path);
  if (!existing) return fail(existing.error());
  if (*existing) return std::move(**existing);
  SourceRoot root{uuid_v4(), std::string(path), std::string(label), normalised, now_rfc3339(), std::nullopt, 0};
  auto stmt = db::Stmt::prepare(lock.conn(),
                                "INSERT INTO source_roots (id, path, label, scope, created_at, last_scan_at, file_count) "
                                "VALUES (?1, ?2, ?3, ?4, ?5, NULL, 0)");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, root.id).bind(2, root.path).bind(3, root.label).bind(4, root.scope).bind(5, root.created_at);
  if (auto s = stmt->run(); !s) return fail(s.error());
  return root;
}

Status SourceStore::set_source_root_scope(std::string_view id, std::string_view scope) {
  QUOREL_DB_LOCK(lock);
  auto stmt = db::Stmt::prepare(lock.conn(), "UPDATE source_roots SET scope = ?1 WHERE id = ?2");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, normalise_scope(scope)).bind(2, id);
  if (auto s = stmt->run(); !s) return s;
  // SQLite counts the rows matched, even when the new value equals the old one, so zero means the
  // id is unknown and not that the scope was already set.
  if (db::changes(lock.conn()) == 0) return fail("dossier introuvable");
  return {};
}

// An unknown id updates nothing and still succeeds, unlike set_source_root_scope.
Status SourceStore::set_source_root_scan(std::string_view id, std::uint32_t file_count) {
  std::string now = now_rfc3339();
  QUOREL_DB_LOCK(lock);
  auto stmt = db::Stmt::prepare(lock.conn(), "UPDATE source_roots SET last_scan_at = ?1, file_count = ?2 WHERE id = ?3");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, now).bind(2, file_count).bind(3, id);
  return stmt->run();
}

Status SourceStore::delete_source_root(std::string_view id) {
  QUOREL_DB_LOCK(lock);
  sqlite3* conn = lock.conn();
  auto tx = db::Tx::begin(conn);
  if (!tx) return fail(tx.error());
  // A file that another root also holds (nested roots) stays, under the innermost of them.
  auto keep = db::Stmt::prepare(conn, std::format("UPDATE source_files SET root_id = ({0} ORDER BY length(r.path) DESC "
                                                  "LIMIT 1) WHERE root_id = ?1 AND EXISTS ({0})",
                                                  kHoldingRoot));
  if (!keep) return fail(keep.error());
  // The one bind serves each ?1, including those inside both copies of kHoldingRoot. With roots
  // /a, /a/b and /a/b/c, removing /a/b/c moves its files to /a/b, the longest remaining path. The
  // slash added to the prefix keeps /a from claiming /ab/x.
  keep->bind(1, id);
  // This has to come before the deletions, which pick files by root_id: a file moved here no
  // longer matches, so it keeps its chunks and its full-text row.
  if (auto s = keep->run(); !s) return s;
  // With the triggers gone, full-text rows are removed by one statement below instead of one
  // trigger run per deleted file.
  if (auto s = Db::drop_source_files_fts_triggers(lock); !s) return s;
  // Chunks and full-text rows are found through source_files, so the files themselves go last. The
  // lambda holds back any error until the triggers are restored.
  Status removed = [&]() -> Status {
    for (const char* sql :
         {"DELETE FROM source_chunks WHERE kind = 'file' AND ref_id IN (SELECT id FROM source_files WHERE root_id = ?1)",
          "DELETE FROM source_files_fts WHERE rowid IN (SELECT rowid FROM source_files WHERE root_id = ?1)",
          "DELETE FROM source_files WHERE root_id = ?1"}) {
      auto stmt = db::Stmt::prepare(conn, sql);
      if (!stmt) return fail(stmt.error());
      stmt->bind(1, id);
      if (auto s = stmt->run(); !s) return s;
    }
    return {};
  }();
  if (auto s = Db::install_source_files_fts_triggers(lock); !s) return s;
  if (!removed) return removed;
  // The foreign key cascade also removes the root's rows in project_source_roots.
  auto stmt = db::Stmt::prepare(conn, "DELETE FROM source_roots WHERE id = ?1");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, id);
  if (auto s = stmt->run(); !s) return s;
  return tx->commit();
}

Result<bool> SourceStore::project_exists(std::string_view project_id) {
  QUOREL_DB_LOCK(lock);
  auto count = db::query_int(lock.conn(), "SELECT COUNT(1) FROM projects WHERE id = ?1", project_id);
  if (!count) return fail(count.error());
  return *count > 0;
}

// project_exists takes and releases its own lock, so this method locks only after it returns.
// Linking an existing pair again is ignored and keeps the first date, hence its place in the
// project's list. OR IGNORE does not cover foreign keys: an unknown root_id still fails.
Status SourceStore::link_project_root(std::string_view project_id, std::string_view root_id) {
  auto exists = project_exists(project_id);
  if (!exists) return fail(exists.error());
  if (!*exists) return fail("projet introuvable");
  QUOREL_DB_LOCK(lock);
  auto stmt = db::Stmt::prepare(lock.conn(),
                                "INSERT OR IGNORE INTO project_source_roots (project_id, root_id, created_at) "
                                "VALUES (?1, ?2, ?3)");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, project_id).bind(2, root_id).bind(3, now_rfc3339());
  return stmt->run();
}

// Removing a link that does not exist succeeds, and the root with its indexed files stays in
// either case.
Status SourceStore::unlink_project_root(std::string_view project_id, std::string_view root_id) {
  QUOREL_DB_LOCK(lock);
  auto stmt = db::Stmt::prepare(lock.conn(), "DELETE FROM project_source_roots WHERE project_id = ?1 AND root_id = ?2");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, project_id).bind(2, root_id);
  return stmt->run();
}

Result<bool> SourceStore::root_has_project_links(std::string_view root_id) {
  QUOREL_DB_LOCK(lock);
  auto count = db::query_int(lock.conn(), "SELECT COUNT(*) FROM project_source_roots WHERE root_id = ?1", root_id);
  if (!count) return fail(count.error());
  return *count > 0;
}

}  // namespace quorel
