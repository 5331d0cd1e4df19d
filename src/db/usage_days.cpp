#include "db/usage_days.hpp"

#include <format>

#include "db/sqlite.hpp"

namespace quorel::db {

std::string counted_message(std::string_view m) {
  return std::format("{0}.role IN ('user', 'assistant') AND trim({0}.content) != ''", m);
}

// Byte length, as the statistics' own reading of a stamp counts it.
std::string stored_form_stamp(std::string_view m) {
  return std::format(
      "length(CAST({0}.created_at AS BLOB)) >= 25 AND "
      "{0}.created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T*+00:00'",
      m);
}

// A text holding a NUL is counted through its JSON form, where a NUL is the six characters
// "\u0000": what the escapes add is taken away (an escaped backslash first becomes one
// character, so that each remaining backslash starts an escape, and each "\u" one six
// characters long).
std::string char_count(std::string_view text) {
  return std::format(
      "CASE WHEN instr(CAST({0} AS BLOB), x'00') = 0 THEN length({0}) ELSE "
      "(SELECT length(j) - 2 - (length(j) - length(replace(j, '\\', ''))) - 2 * (length(j) - length(replace(j, '\\u', ''))) "
      "FROM (SELECT replace(json_quote({0}), '\\\\', '#') AS j)) END",
      text);
}

namespace {

// Sums kept by the triggers of an earlier version, which counted a text only up to a NUL.
constexpr const char* kCountedToNul = "usage_days_ai";

std::string usage_add(std::string_view m) {
  return std::format(
      "INSERT INTO usage_days (day, conversation_id, tokens, messages) "
      "VALUES (substr({0}.created_at, 1, 10), {0}.conversation_id, ({1}) / 3, 1) "
      "ON CONFLICT (day, conversation_id) DO UPDATE SET tokens = tokens + excluded.tokens, messages = messages + 1;",
      m, char_count(std::format("{}.content", m)));
}

// A pair left with no message goes, so the conversations counted on a day stay exact.
std::string usage_sub(std::string_view m) {
  return std::format(
      "UPDATE usage_days SET tokens = tokens - ({1}) / 3, messages = messages - 1 "
      "WHERE day = substr({0}.created_at, 1, 10) AND conversation_id = {0}.conversation_id;"
      "DELETE FROM usage_days WHERE day = substr({0}.created_at, 1, 10) "
      "AND conversation_id = {0}.conversation_id AND messages <= 0;",
      m, char_count(std::format("{}.content", m)));
}

constexpr const char* kUsageTable = R"sql(
CREATE TABLE usage_days (
  day TEXT NOT NULL,
  conversation_id TEXT NOT NULL,
  tokens INTEGER NOT NULL,
  messages INTEGER NOT NULL,
  PRIMARY KEY (day, conversation_id)
) WITHOUT ROWID;
)sql";

std::string usage_fill() {
  return std::format(
      "INSERT INTO usage_days (day, conversation_id, tokens, messages) "
      "SELECT substr(m.created_at, 1, 10), m.conversation_id, sum(({}) / 3), count(*) FROM messages m "
      "WHERE {} AND {} GROUP BY 1, 2;",
      char_count("m.content"), counted_message("m"), stored_form_stamp("m"));
}

// An update is the old row's share taken away and the new row's added, each when it counts.
std::string usage_triggers() {
  constexpr const char* changed = "AFTER UPDATE OF role, content, created_at, conversation_id ON messages";
  return std::format(
             "CREATE TRIGGER IF NOT EXISTS usage_chars_ai AFTER INSERT ON messages WHEN {0} AND {1} BEGIN {2} END;"
             "CREATE TRIGGER IF NOT EXISTS usage_chars_ad AFTER DELETE ON messages WHEN {3} AND {4} BEGIN {5} END;"
             "CREATE TRIGGER IF NOT EXISTS usage_chars_au_old {6} WHEN {3} AND {4} BEGIN {5} END;"
             "CREATE TRIGGER IF NOT EXISTS usage_chars_au_new {6} WHEN {0} AND {1} BEGIN {2} END;",
             counted_message("new"), stored_form_stamp("new"), usage_add("new"), counted_message("old"),
             stored_form_stamp("old"), usage_sub("old"), changed) +
         // The counted messages the sums leave out; the older index read every message.
         std::format(
             "CREATE INDEX IF NOT EXISTS idx_messages_usage_other ON messages(created_at) WHERE {} AND NOT ({});"
             "DROP INDEX IF EXISTS idx_messages_usage;",
             counted_message("messages"), stored_form_stamp("messages"));
}

}  // namespace

Status setup_usage_days(sqlite3* conn) {
  auto present = query_int(conn, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'usage_days'", "");
  if (!present) return fail(present.error());
  auto stale = query_int(conn, "SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name = ?1", kCountedToNul);
  if (!stale) return fail(stale.error());
  if (*present && !*stale) return exec(conn, usage_triggers().c_str());
  auto tx = Tx::begin(conn);
  if (!tx) return fail(tx.error());
  // Stale sums are counted again from the messages, with the triggers that replace theirs.
  constexpr const char* kDropStale =
      "DROP TRIGGER IF EXISTS usage_days_ai; DROP TRIGGER IF EXISTS usage_days_ad; "
      "DROP TRIGGER IF EXISTS usage_days_au_old; DROP TRIGGER IF EXISTS usage_days_au_new; "
      "DROP TABLE IF EXISTS usage_days;";
  for (const std::string& sql : {std::string(kDropStale), std::string(kUsageTable), usage_fill(), usage_triggers()})
    if (auto s = exec(conn, sql.c_str()); !s) return s;
  return tx->commit();
}

}  // namespace quorel::db
