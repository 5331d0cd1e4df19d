// Conversations: create, list, rename, pin, model, project, ephemeral flag, delete, purge.
#include "db/lock.hpp"
#include "db/rows.hpp"
#include "util/random.hpp"
#include "util/time.hpp"

namespace quorel {
namespace {

constexpr const char* kNotFound = "discussion introuvable";
constexpr const char* kProjectNotFound = "projet introuvable";
// Shared by the list and the single-row read, since both hand their rows to db::read_conversation.
// It ends with a space so that a WHERE or ORDER BY clause can be appended directly.
constexpr const char* kColumns =
    "SELECT id, title, model_path, system_prompt, project_id, pinned, ephemeral, created_at, updated_at "
    "FROM conversations ";

// Touches the project a conversation enters, after checking it exists.
Status enter_project(const Db::Lock& lock, const std::string& project_id, const std::string& now) {
  sqlite3* conn = lock.conn();
  auto count = db::query_int(conn, "SELECT COUNT(1) FROM projects WHERE id = ?1", project_id);
  if (!count) return fail(count.error());
  if (*count == 0) return fail(kProjectNotFound);
  // Best effort: a failure to prepare or run this update is dropped, so a project's timestamp
  // never stops a conversation from joining it. `now` comes from the caller, which gives the
  // project and the conversation the same time.
  if (auto touch = db::Stmt::prepare(conn, "UPDATE projects SET updated_at = ?1 WHERE id = ?2")) {
    touch->bind(1, now).bind(2, project_id);
    (void)touch->run();
  }
  return {};
}

// Takes the caller's hold instead of locking, so pin_conversation can use it inside its own; the
// mutex is not re-entrant. A SQLite failure is told as "discussion introuvable", just like a
// missing row.
Result<bool> is_ephemeral(const Db::Lock& lock, std::string_view id) {
  auto stmt = db::Stmt::prepare(lock.conn(), "SELECT ephemeral FROM conversations WHERE id = ?1");
  if (!stmt) return fail(kNotFound);
  stmt->bind(1, id);
  auto row = stmt->step();
  if (!row || !*row) return fail(kNotFound);
  return stmt->i64(0) != 0;
}

}  // namespace

Result<std::vector<Conversation>> ConversationStore::list_conversations() {
  QUOREL_DB_LOCK(lock);
  // Pinned rows come first, then the latest changed. rowid settles equal timestamps, so the order
  // stays the same from one call to the next.
  auto stmt = db::Stmt::prepare(lock.conn(), std::string(kColumns) + "ORDER BY pinned DESC, updated_at DESC, rowid DESC");
  if (!stmt) return fail(stmt.error());
  return db::collect<Conversation>(*stmt, db::read_conversation);
}

Result<Conversation> ConversationStore::get_conversation(std::string_view id) {
  QUOREL_DB_LOCK(lock);
  auto stmt = db::Stmt::prepare(lock.conn(), std::string(kColumns) + "WHERE id = ?1");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, id);
  auto row = stmt->step();
  // Two levels to test: the outer result fails on a SQLite error, the inner value is false when no
  // row matched.
  if (!row) return fail(row.error());
  if (!*row) return fail(kNotFound);
  return db::read_conversation(*stmt);
}

Result<Conversation> ConversationStore::create_conversation(std::string_view title, std::optional<std::string> model_path,
                                             std::optional<std::string> project_id, bool ephemeral) {
  std::string now = now_rfc3339();
  std::string id = uuid_v4();
  // An ephemeral conversation belongs to no project, so a given id is dropped without an error.
  // Doing it before enter_project means that project is neither checked nor touched.
  if (ephemeral) project_id.reset();
  QUOREL_DB_LOCK(lock);
  if (project_id)
    if (auto s = enter_project(lock, *project_id, now); !s) return fail(s.error());
  auto stmt = db::Stmt::prepare(lock.conn(),
                                "INSERT INTO conversations (id, title, model_path, system_prompt, project_id, "
                                "pinned, ephemeral, created_at, updated_at) "
                                "VALUES (?1, ?2, ?3, ?4, ?5, 0, ?6, ?7, ?8)");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, id).bind(2, title).bind(3, model_path).bind_null(4).bind(5, project_id).bind(6, ephemeral);
  stmt->bind(7, now).bind(8, now);
  if (auto s = stmt->run(); !s) return fail(s.error());
  // Built from the values just bound rather than read back, so it must stay in step with the
  // INSERT: the null system prompt matches bind_null(4), and the unpinned state matches the
  // literal 0.
  return Conversation{id, std::string(title), model_path, std::nullopt, project_id, false, ephemeral, now, now};
}

Status ConversationStore::rename_conversation(std::string_view id, std::string_view title) {
  std::string now = now_rfc3339();
  QUOREL_DB_LOCK(lock);
  auto stmt = db::Stmt::prepare(lock.conn(), "UPDATE conversations SET title = ?1, updated_at = ?2 WHERE id = ?3");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, title).bind(2, now).bind(3, id);
  return stmt->run();
}

Result<bool> ConversationStore::conversation_is_ephemeral(std::string_view id) {
  QUOREL_DB_LOCK(lock);
  return is_ephemeral(lock, id);
}

// Checked and written under one hold: a conversation made ephemeral in between is never pinned.
Status ConversationStore::pin_conversation(std::string_view id, bool pinned) {
  QUOREL_DB_LOCK(lock);
  // Unpinning needs no check, since it cannot leave an ephemeral conversation pinned.
  if (pinned) {
    auto ephemeral = is_ephemeral(lock, id);
    if (!ephemeral) return fail(ephemeral.error());
    if (*ephemeral) return fail("une discussion éphémère ne peut pas être épinglée");
  }
  // updated_at is left alone: unpinning puts the conversation back at its place by last change
  // instead of at the top of the unpinned ones.
  auto stmt = db::Stmt::prepare(lock.conn(), "UPDATE conversations SET pinned = ?1 WHERE id = ?2");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, pinned).bind(2, id);
  return stmt->run();
}

Status ConversationStore::set_conversation_ephemeral(std::string_view id, bool ephemeral) {
  QUOREL_DB_LOCK(lock);
  // One statement sets the flag and clears the pin and the project, so no reader sees an ephemeral
  // conversation that still has either. Turning the flag off keeps both columns as they are; what
  // was cleared earlier does not come back.
  auto stmt = db::Stmt::prepare(lock.conn(),
                                "UPDATE conversations SET ephemeral = ?1, "
                                "pinned = CASE WHEN ?1 = 1 THEN 0 ELSE pinned END, "
                                "project_id = CASE WHEN ?1 = 1 THEN NULL ELSE project_id END "
                                "WHERE id = ?2");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, ephemeral).bind(2, id);
  if (auto s = stmt->run(); !s) return s;
  // SQLite counts the rows an UPDATE matched, even when their values stay the same, so zero means
  // that no conversation has this id. The count must be read before another statement writes on
  // this connection.
  if (db::changes(lock.conn()) == 0) return fail(kNotFound);
  return {};
}

Status ConversationStore::set_conversation_project(std::string_view id, std::optional<std::string> project_id) {
  if (project_id) {
    auto ephemeral = conversation_is_ephemeral(id);
    if (!ephemeral) return fail(ephemeral.error());
    if (*ephemeral) return fail("une discussion éphémère ne peut pas rejoindre un projet");
  }
  std::string now = now_rfc3339();
  QUOREL_DB_LOCK(lock);
  // Without a project id there is nothing to enter: the UPDATE below takes the conversation out of
  // its project, and the project it leaves keeps its updated_at.
  if (project_id)
    if (auto s = enter_project(lock, *project_id, now); !s) return s;
  auto stmt = db::Stmt::prepare(lock.conn(), "UPDATE conversations SET project_id = ?1, updated_at = ?2 WHERE id = ?3");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, project_id).bind(2, now).bind(3, id);
  if (auto s = stmt->run(); !s) return s;
  if (db::changes(lock.conn()) == 0) return fail(kNotFound);
  return {};
}

Status ConversationStore::set_conversation_model(std::string_view id, std::string_view model_path) {
  std::string now = now_rfc3339();
  QUOREL_DB_LOCK(lock);
  db::drop_stale_project(lock, id);
  // A model change also renews updated_at, so the conversation moves up in the list.
  auto stmt = db::Stmt::prepare(lock.conn(), "UPDATE conversations SET model_path = ?1, updated_at = ?2 WHERE id = ?3");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, model_path).bind(2, now).bind(3, id);
  if (auto s = stmt->run(); !s) return s;
  if (db::changes(lock.conn()) == 0) return fail(kNotFound);
  return {};
}

Status ConversationStore::delete_conversation(std::string_view id) {
  QUOREL_DB_LOCK(lock);
  // Both deletes belong to one transaction, so messages and conversation go together; an early
  // return leaves before the commit. An unknown id deletes nothing and still succeeds.
  auto tx = db::Tx::begin(lock.conn());
  if (!tx) return fail(tx.error());
  for (const char* sql : {"DELETE FROM messages WHERE conversation_id = ?1", "DELETE FROM conversations WHERE id = ?1"}) {
    auto stmt = db::Stmt::prepare(lock.conn(), sql);
    if (!stmt) return fail(stmt.error());
    stmt->bind(1, id);
    if (auto s = stmt->run(); !s) return s;
  }
  return tx->commit();
}

Result<std::uint64_t> ConversationStore::purge_ephemeral_conversations() {
  QUOREL_DB_LOCK(lock);
  auto stmt = db::Stmt::prepare(lock.conn(), "DELETE FROM conversations WHERE ephemeral = 1");
  if (!stmt) return fail(stmt.error());
  if (auto s = stmt->run(); !s) return fail(s.error());
  // Read under the same hold as the DELETE, because the count belongs to the connection's last
  // write and another thread's statement could replace it. Zero is a normal answer when no
  // conversation was ephemeral.
  return static_cast<std::uint64_t>(db::changes(lock.conn()));
}

}  // namespace quorel
