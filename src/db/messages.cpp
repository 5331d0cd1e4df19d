// Messages: insert (with local sources), read, list, edit, delete, purge empty replies.
#include "db/lock.hpp"
#include "db/rows.hpp"
#include "util/random.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace quorel {

// Writes and reads the messages of a conversation. Each insertion ends in insert_message_at, which
// settles the time, writes the row and then stamps the conversation as updated. Sources are stored
// as compact JSON beside the text; parse_local_sources reads such a column back and answers none,
// not an error, for text it cannot use. Lists are ordered by created_at and then by rowid, which
// is why a new message without a given time must not be dated before the latest one.
std::optional<std::vector<SourceHit>> MessageStore::parse_local_sources(std::optional<std::string_view> column) {
  if (!column || !text::is_valid_utf8(*column)) return std::nullopt;
  std::string_view trimmed = text::trim(*column);
  if (trimmed.empty()) return std::nullopt;
  auto hits = source_hits_from_text(trimmed);
  if (!hits) return std::nullopt;
  return std::move(*hits);
}

namespace {

// Now, or just after the conversation's latest message when that one is later: with the clock
// set back, a new message still follows the one it answers.
Result<std::string> next_message_time(sqlite3* conn, std::string_view conversation_id, const std::string& now) {
  // max() yields a row even for a conversation without messages; its value is then NULL, and the
  // current time is used.
  auto latest = db::Stmt::prepare(conn, "SELECT max(created_at) FROM messages WHERE conversation_id = ?1");
  if (!latest) return fail(latest.error());
  latest->bind(1, conversation_id);
  auto row = latest->step();
  if (!row) return fail(row.error());
  auto last = *row ? latest->opt_text(0) : std::nullopt;
  // Times are compared as text, which follows time order only while they are written in the same
  // format and offset. An equal time goes on to the step below, so the new message gets a strictly
  // later one.
  if (!last || *last < now) return now;
  auto parsed = parse_rfc3339(*last);
  // A stored time that cannot be parsed does not block the insertion; the message simply takes the
  // current time.
  if (!parsed) return now;
  // With the latest message at 10:00:05 and the clock at 10:00:03, the new one is dated one
  // nanosecond after 10:00:05.
  return format_rfc3339_utc(parsed->at + std::chrono::nanoseconds(1));
}

}  // namespace

Result<Message> MessageStore::insert_message(std::string_view conversation_id, std::string_view role, std::string_view content,
                                   std::string_view created_at, std::optional<std::vector<SourceHit>> local_sources) {
  // A given time skips next_message_time, so the message can be placed before existing ones.
  return insert_message_at(conversation_id, role, content, std::string(created_at), std::move(local_sources));
}

Result<Message> MessageStore::insert_message_at(std::string_view conversation_id, std::string_view role,
                                                std::string_view content, std::optional<std::string> created_at,
                                                std::optional<std::vector<SourceHit>> local_sources) {
  // An empty list counts as no sources, both in the row and in the returned message.
  if (local_sources && local_sources->empty()) local_sources.reset();
  std::string id = uuid_v4();
  std::optional<std::string> sources_json;
  if (local_sources) sources_json = dump_compact(to_json(*local_sources));
  std::string now = now_rfc3339();
  QUOREL_DB_LOCK(lock);
  sqlite3* conn = lock.conn();
  // The latest time is read under the same lock as the insert; otherwise two concurrent additions
  // could read the same latest message and get the same time.
  if (!created_at) {
    auto at = next_message_time(conn, conversation_id, now);
    if (!at) return fail(at.error());
    created_at = std::move(*at);
  }
  auto insert = db::Stmt::prepare(conn,
                                  "INSERT INTO messages (id, conversation_id, role, content, created_at, local_sources) "
                                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  if (!insert) return fail(insert.error());
  insert->bind(1, id).bind(2, conversation_id).bind(3, role).bind(4, content).bind(5, *created_at).bind(6, sources_json);
  if (auto s = insert->run(); !s) {
    // SQLite's message for a broken reference names the foreign key, and that text is what selects
    // the friendlier sentence. Other errors pass through unchanged.
    if (text::ascii_lower(s.error()).find("foreign key") != std::string::npos)
      return fail("discussion introuvable ou projet associé invalide.");
    return fail(s.error());
  }
  db::drop_stale_project(lock, conversation_id);
  auto touch = db::Stmt::prepare(conn, "UPDATE conversations SET updated_at = ?1 WHERE id = ?2");
  if (!touch) return fail(touch.error());
  // Uses the current time rather than the message's, so a message inserted with an old date still
  // marks the conversation as just changed.
  touch->bind(1, now).bind(2, conversation_id);
  if (auto s = touch->run(); !s) return fail(s.error());
  // Built from the values just written, without reading the row again.
  return Message{id, std::string(conversation_id), std::string(role), std::string(content), std::move(*created_at),
                 std::move(local_sources)};
}

Result<Message> MessageStore::add_message(std::string_view conversation_id, std::string_view role, std::string_view content) {
  return insert_message_at(conversation_id, role, content, std::nullopt, std::nullopt);
}

Result<Message> MessageStore::add_message_with_sources(std::string_view conversation_id, std::string_view role,
                                             std::string_view content,
                                             std::optional<std::vector<SourceHit>> local_sources) {
  return insert_message_at(conversation_id, role, content, std::nullopt, std::move(local_sources));
}

Result<std::optional<Message>> MessageStore::get_message(std::string_view id) {
  QUOREL_DB_LOCK(lock);
  // The three reads that hand rows to read_message select the same columns in the same order;
  // change them together.
  auto stmt = db::Stmt::prepare(lock.conn(),
                                "SELECT id, conversation_id, role, content, created_at, local_sources, unfinished "
                                "FROM messages WHERE id = ?1");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, id);
  auto row = stmt->step();
  if (!row) return fail(row.error());
  // An unknown id is a success holding no message; errors are kept for the database.
  if (!*row) return std::optional<Message>();
  return std::optional<Message>(db::read_message(*stmt));
}

Result<std::vector<Message>> MessageStore::list_messages(std::string_view conversation_id) {
  QUOREL_DB_LOCK(lock);
  auto stmt = db::Stmt::prepare(lock.conn(),
                                "SELECT id, conversation_id, role, content, created_at, local_sources, unfinished "
                                "FROM messages WHERE conversation_id = ?1 ORDER BY created_at ASC, rowid ASC");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, conversation_id);
  return db::collect<Message>(*stmt, db::read_message);
}

Result<std::vector<Message>> MessageStore::list_last_messages(std::string_view conversation_id, std::uint32_t count,
                                                              std::optional<std::string_view> before) {
  QUOREL_DB_LOCK(lock);
  // The inner query takes the newest rows first so that LIMIT keeps the last ones, and the outer
  // one restores reading order, using r because the subquery has to pass the rowid on by name. For
  // messages 1 to 5, a count of 2 and `before` at 4, it picks 3 and 2 and returns 2, 3. A `before`
  // id absent from this conversation makes the comparison NULL, so no row matches.
  auto stmt = db::Stmt::prepare(
      lock.conn(),
      "SELECT id, conversation_id, role, content, created_at, local_sources, unfinished FROM ("
      "SELECT rowid AS r, * FROM messages WHERE conversation_id = ?1 AND (?3 IS NULL OR (created_at, rowid) < "
      "(SELECT created_at, rowid FROM messages WHERE id = ?3 AND conversation_id = ?1)) "
      "ORDER BY created_at DESC, rowid DESC LIMIT ?2) ORDER BY created_at ASC, r ASC");
  if (!stmt) return fail(stmt.error());
  // Widening keeps large counts positive; SQLite reads a negative LIMIT as no limit.
  stmt->bind(1, conversation_id).bind(2, static_cast<std::int64_t>(count));
  // A parameter left unbound is NULL, which switches the `before` condition off.
  if (before) stmt->bind(3, *before);
  return db::collect<Message>(*stmt, db::read_message);
}

// Leaves the unfinished state, the message's time and the conversation's time as they were. An
// unknown id changes nothing and still succeeds.
Status MessageStore::update_message_content(std::string_view id, std::string_view content) {
  QUOREL_DB_LOCK(lock);
  auto stmt = db::Stmt::prepare(lock.conn(), "UPDATE messages SET content = ?1 WHERE id = ?2");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, content).bind(2, id);
  return stmt->run();
}

Status MessageStore::update_reply(std::string_view id, std::string_view content, bool unfinished) {
  QUOREL_DB_LOCK(lock);
  // Text and state change in one statement, so a reader never sees the new text with the old
  // state.
  auto stmt = db::Stmt::prepare(lock.conn(), "UPDATE messages SET content = ?1, unfinished = ?2 WHERE id = ?3");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, content).bind(2, static_cast<std::int64_t>(unfinished)).bind(3, id);
  return stmt->run();
}

// Deleting an id that does not exist also succeeds, as the number of changed rows is not checked.
Status MessageStore::delete_message(std::string_view id) {
  QUOREL_DB_LOCK(lock);
  auto stmt = db::Stmt::prepare(lock.conn(), "DELETE FROM messages WHERE id = ?1");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, id);
  return stmt->run();
}

Result<std::uint64_t> MessageStore::purge_empty_assistant_messages(std::string_view conversation_id) {
  QUOREL_DB_LOCK(lock);
  // SQLite's one-argument trim removes spaces only, so a reply made of line breaks is kept. Empty
  // messages of other roles stay too.
  auto stmt = db::Stmt::prepare(lock.conn(),
                                "DELETE FROM messages WHERE conversation_id = ?1 AND role = 'assistant' "
                                "AND trim(content) = ''");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, conversation_id);
  if (auto s = stmt->run(); !s) return fail(s.error());
  // Read while the lock is still held, before another statement on the connection can replace the
  // count.
  return static_cast<std::uint64_t>(db::changes(lock.conn()));
}

}  // namespace quorel
