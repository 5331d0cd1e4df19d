// Project memories: at most 40 per project, 1 to 280 characters each.
#include <format>

#include "db/lock.hpp"
#include "db/rows.hpp"
#include "util/random.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace quorel {
namespace {

// Keeps the short notes attached to a project. Text for an add or an edit goes through
// check_memory before the lock is taken, so a refused text never reaches the database. An add then
// checks the project, the count and the insert under one lock, and stamps the project as updated;
// edits and deletions leave the project's time alone. Those two learn that an id is unknown from
// the number of rows their statement changed.
constexpr std::size_t kMaxMemoryChars = 280;
constexpr std::int64_t kMaxMemories = 40;

// Returns the trimmed text that is to be stored, so the length limit ignores surrounding blanks.
// Exactly 280 characters pass. Invalid UTF-8 is reported as an empty memory.
Result<std::string> check_memory(std::string_view content) {
  std::string_view c = text::trim(text::is_valid_utf8(content) ? content : std::string_view{});
  if (c.empty()) return fail("mémoire vide");
  if (text::count_chars(c) > kMaxMemoryChars)
    return fail(std::format("mémoire trop longue (max {} caractères)", kMaxMemoryChars));
  return std::string(c);
}

}  // namespace

// The rowid settles the order of memories created at the same instant. An unknown project gives an
// empty list, not an error.
Result<std::vector<ProjectMemory>> ProjectStore::list_project_memories(std::string_view project_id) {
  QUOREL_DB_LOCK(lock);
  auto stmt = db::Stmt::prepare(lock.conn(),
                                "SELECT id, project_id, content, created_at, updated_at FROM project_memories "
                                "WHERE project_id = ?1 ORDER BY created_at ASC, rowid ASC");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, project_id);
  return db::collect<ProjectMemory>(*stmt, [](const db::Stmt& s) {
    return ProjectMemory{s.text(0), s.text(1), s.text(2), s.text(3), s.text(4)};
  });
}

Result<ProjectMemory> ProjectStore::add_project_memory(std::string_view project_id, std::string_view content) {
  auto checked = check_memory(content);
  if (!checked) return fail(checked.error());
  QUOREL_DB_LOCK(lock);
  sqlite3* conn = lock.conn();
  // An explicit check, so that an unknown project gets its own sentence before anything is
  // written.
  auto exists = db::query_int(conn, "SELECT COUNT(1) FROM projects WHERE id = ?1", project_id);
  if (!exists) return fail(exists.error());
  if (*exists == 0) return fail("projet introuvable");
  auto count = db::query_int(conn, "SELECT COUNT(1) FROM project_memories WHERE project_id = ?1", project_id);
  if (!count) return fail(count.error());
  // With 39 memories the add goes through and makes 40; with 40 it is refused. The lock is held
  // from the count to the insert, so two concurrent calls cannot both take the last place.
  if (*count >= kMaxMemories) return fail(std::format("limite atteinte ({} souvenirs par projet)", kMaxMemories));
  // One timestamp serves the memory's two times and the project's, so all three are equal after an
  // add.
  std::string now = now_rfc3339();
  std::string id = uuid_v4();
  auto insert = db::Stmt::prepare(conn,
                                  "INSERT INTO project_memories (id, project_id, content, created_at, updated_at) "
                                  "VALUES (?1, ?2, ?3, ?4, ?5)");
  if (!insert) return fail(insert.error());
  insert->bind(1, id).bind(2, project_id).bind(3, *checked).bind(4, now).bind(5, now);
  if (auto s = insert->run(); !s) return fail(s.error());
  auto touch = db::Stmt::prepare(conn, "UPDATE projects SET updated_at = ?1 WHERE id = ?2");
  if (!touch) return fail(touch.error());
  touch->bind(1, now).bind(2, project_id);
  if (auto s = touch->run(); !s) return fail(s.error());
  return ProjectMemory{id, std::string(project_id), *checked, now, now};
}

Status ProjectStore::update_project_memory(std::string_view id, std::string_view content) {
  auto checked = check_memory(content);
  if (!checked) return fail(checked.error());
  std::string now = now_rfc3339();
  QUOREL_DB_LOCK(lock);
  auto stmt = db::Stmt::prepare(lock.conn(), "UPDATE project_memories SET content = ?1, updated_at = ?2 WHERE id = ?3");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, *checked).bind(2, now).bind(3, id);
  if (auto s = stmt->run(); !s) return s;
  // SQLite counts the rows an UPDATE matches even when the new text equals the old, so zero means
  // only that the id does not exist. The count belongs to the connection's latest statement and
  // must be read before the lock is released.
  if (db::changes(lock.conn()) == 0) return fail("souvenir introuvable");
  return {};
}

Status ProjectStore::delete_project_memory(std::string_view id) {
  QUOREL_DB_LOCK(lock);
  auto stmt = db::Stmt::prepare(lock.conn(), "DELETE FROM project_memories WHERE id = ?1");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, id);
  if (auto s = stmt->run(); !s) return s;
  if (db::changes(lock.conn()) == 0) return fail("souvenir introuvable");
  return {};
}

}  // namespace quorel
