// Projects: names and instructions checked by characters, listing, update, delete.
#include "db/lock.hpp"
#include "db/rows.hpp"
#include "util/random.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace quorel {
namespace {

// Holds trimmed copies, so the values bound and returned later do not depend on the caller's
// views.
struct CheckedProject {
  std::string name;
  std::string instructions;
};

// Shared by create and update, so both accept the same values. Limits apply after trimming and
// count characters, not bytes: a name of 120 "é" is 240 bytes in UTF-8 and passes, one of 121 is
// refused. Instructions may be empty, a name may not.
Result<CheckedProject> check_project(std::string_view name, std::string_view instructions) {
  // A name that is not valid UTF-8 becomes an empty view, so it is refused below with the same
  // message as a blank one.
  std::string_view n = text::trim(text::is_valid_utf8(name) ? name : std::string_view{});
  if (n.empty()) return fail("nom du projet requis");
  if (text::count_chars(n) > 120) return fail("nom du projet trop long");
  std::string_view i = text::trim(instructions);
  if (text::count_chars(i) > 12000) return fail("instructions trop longues");
  return CheckedProject{std::string(n), std::string(i)};
}

// Columns are read by position, so the SELECT in list_projects must keep the order id, name,
// instructions, created_at, updated_at.
Project read_project(const db::Stmt& s) { return Project{s.text(0), s.text(1), s.text(2), s.text(3), s.text(4)}; }

}  // namespace

Result<std::vector<Project>> ProjectStore::list_projects() {
  QUOREL_DB_LOCK(lock);
  auto stmt = db::Stmt::prepare(lock.conn(),
                                "SELECT id, name, instructions, created_at, updated_at "
                                "FROM projects ORDER BY updated_at DESC, rowid DESC");
  if (!stmt) return fail(stmt.error());
  return db::collect<Project>(*stmt, read_project);
}

// The checks, the time and the id come before the lock, so a refused name never waits for the
// store. The returned project is built from the values just bound, not read back: it carries the
// trimmed texts, and both its dates are the same instant.
Result<Project> ProjectStore::create_project(std::string_view name, std::string_view instructions) {
  auto checked = check_project(name, instructions);
  if (!checked) return fail(checked.error());
  std::string now = now_rfc3339();
  std::string id = uuid_v4();
  QUOREL_DB_LOCK(lock);
  auto stmt = db::Stmt::prepare(lock.conn(),
                                "INSERT INTO projects (id, name, instructions, created_at, updated_at) "
                                "VALUES (?1, ?2, ?3, ?4, ?5)");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, id).bind(2, checked->name).bind(3, checked->instructions).bind(4, now).bind(5, now);
  if (auto s = stmt->run(); !s) return fail(s.error());
  return Project{id, checked->name, checked->instructions, now, now};
}

Status ProjectStore::update_project(std::string_view id, std::string_view name, std::string_view instructions) {
  auto checked = check_project(name, instructions);
  if (!checked) return fail(checked.error());
  std::string now = now_rfc3339();
  QUOREL_DB_LOCK(lock);
  auto stmt = db::Stmt::prepare(lock.conn(),
                                "UPDATE projects SET name = ?1, instructions = ?2, updated_at = ?3 WHERE id = ?4");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, checked->name).bind(2, checked->instructions).bind(3, now).bind(4, id);
  if (auto s = stmt->run(); !s) return s;
  // An UPDATE that matches no row still succeeds in SQL, so only the change count reveals an
  // unknown id. It must be read under the same lock, before another statement on this connection
  // replaces it.
  if (db::changes(lock.conn()) == 0) return fail("projet introuvable");
  return {};
}

// Conversations survive and only lose their project; memories, folder links and the project row go
// in one transaction. An unknown id matches nothing and succeeds.
Status ProjectStore::delete_project(std::string_view id) {
  // Declared outside the block because the list is used after the lock is released.
  std::vector<std::string> own_roots;
  {
    QUOREL_DB_LOCK(lock);
    sqlite3* conn = lock.conn();
    // Folders of scope "project" that no other project links go with it.
    auto find = db::Stmt::prepare(conn,
                                  "SELECT r.id FROM source_roots r "
                                  "JOIN project_source_roots p ON p.root_id = r.id "
                                  "WHERE p.project_id = ?1 AND COALESCE(r.scope, 'global') = 'project' "
                                  "AND NOT EXISTS (SELECT 1 FROM project_source_roots p2 "
                                  "WHERE p2.root_id = r.id AND p2.project_id != ?1) "
                                  "ORDER BY p.created_at, r.rowid");
    // The folders must be found before the transaction deletes the links this query joins on. With
    // A of scope "project" linked only here, B also linked to another project, and C global, only
    // A is listed. A folder with no scope counts as global.
    if (!find) return fail(find.error());
    find->bind(1, id);
    auto roots = db::collect<std::string>(*find, [](const db::Stmt& s) { return s.text(0); });
    if (!roots) return fail(roots.error());
    own_roots = std::move(*roots);

    auto tx = db::Tx::begin(conn);
    if (!tx) return fail(tx.error());
    // Each statement takes the project id as its only parameter, which lets one loop bind them
    // all. The project row goes last, after the rows that refer to it.
    for (const char* sql : {"UPDATE conversations SET project_id = NULL WHERE project_id = ?1",
                            "DELETE FROM project_memories WHERE project_id = ?1",
                            "DELETE FROM project_source_roots WHERE project_id = ?1",
                            "DELETE FROM projects WHERE id = ?1"}) {
      auto stmt = db::Stmt::prepare(conn, sql);
      if (!stmt) return fail(stmt.error());
      stmt->bind(1, id);
      if (auto s = stmt->run(); !s) return s;
    }
    // The folders are removed only once this commit has succeeded; an earlier return leaves them
    // alone.
    if (auto s = tx->commit(); !s) return s;
  }
  // Each root goes in its own transaction; a failure leaves that folder for a later removal.
  for (const auto& root : own_roots) (void)self().delete_source_root(root);
  return {};
}

// Leaves out messages that are empty or hold only spaces. SQLite's one-argument trim strips spaces
// alone, so a message made of a line break is counted. list_project_recent_messages has no such
// filter and can return messages not counted here.
Result<std::int64_t> ProjectStore::count_project_chat_messages(std::string_view project_id) {
  QUOREL_DB_LOCK(lock);
  return db::query_int(lock.conn(),
                       "SELECT COUNT(1) FROM messages m INNER JOIN conversations c ON c.id = m.conversation_id "
                       "WHERE c.project_id = ?1 AND m.role IN ('user', 'assistant') "
                       "AND length(trim(m.content)) > 0",
                       project_id);
}

Result<std::vector<std::pair<std::string, std::string>>> ProjectStore::list_project_recent_messages(std::string_view project_id,
                                                                                          std::uint32_t limit) {
  // A limit of 0 becomes 1 and one of 500 becomes 120, so the query always has a positive, bounded
  // LIMIT.
  limit = std::clamp<std::uint32_t>(limit, 1, 120);
  QUOREL_DB_LOCK(lock);
  auto stmt = db::Stmt::prepare(lock.conn(),
                                "SELECT m.role, m.content FROM messages m "
                                "INNER JOIN conversations c ON c.id = m.conversation_id "
                                "WHERE c.project_id = ?1 AND m.role IN ('user', 'assistant') "
                                "ORDER BY m.created_at DESC, m.rowid DESC LIMIT ?2");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, project_id).bind(2, static_cast<std::int64_t>(limit));
  return db::collect<std::pair<std::string, std::string>>(
      *stmt, [](const db::Stmt& s) { return std::pair{s.text(0), s.text(1)}; });
}

}  // namespace quorel
