// Settings rows: opaque text keys and values.
#include "db/lock.hpp"
#include "db/sqlite.hpp"

namespace quorel {

// Success has two forms: an empty optional when the key has no row, and the stored text otherwise,
// so a key set to "" still differs from one never set.
Result<std::optional<std::string>> SettingStore::get_setting(std::string_view key) {
  QUOREL_DB_LOCK(lock);
  auto stmt = db::Stmt::prepare(lock.conn(), "SELECT value FROM settings WHERE key = ?1");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, key);
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<std::string>();
  return std::optional<std::string>(stmt->text(0));
}

Status SettingStore::set_setting(std::string_view key, std::string_view value) {
  QUOREL_DB_LOCK(lock);
  // One statement both creates and overwrites: excluded.value is the value the insert carried, so
  // setting a stored key again replaces its text instead of failing on the conflict.
  auto stmt = db::Stmt::prepare(lock.conn(),
                                "INSERT INTO settings (key, value) VALUES (?1, ?2) "
                                "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, key).bind(2, value);
  return stmt->run();
}

Status SettingStore::clear_setting(std::string_view key) {
  QUOREL_DB_LOCK(lock);
  // A key without a row matches nothing, which SQLite does not count as an error.
  auto stmt = db::Stmt::prepare(lock.conn(), "DELETE FROM settings WHERE key = ?1");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, key);
  return stmt->run();
}

}  // namespace quorel
