// Row readers (column order as each select lists it) and small statements shared by the
// store's operations.
#pragma once
#include "db/db.hpp"
#include "db/lock.hpp"
#include "db/sqlite.hpp"

namespace quorel::db {

// A conversation still naming a project that is gone (a store written before the foreign key
// held) leaves it; best effort, as the write that follows does not depend on it.
inline void drop_stale_project(const Db::Lock& lock, std::string_view conversation_id) {
  auto stale = Stmt::prepare(lock.conn(),
                             "UPDATE conversations SET project_id = NULL "
                             "WHERE id = ?1 AND project_id IS NOT NULL "
                             "AND NOT EXISTS (SELECT 1 FROM projects WHERE id = conversations.project_id)");
  if (!stale) return;
  stale->bind(1, conversation_id);
  (void)stale->run();
}

// id, title, model_path, system_prompt, project_id, pinned, ephemeral, created_at, updated_at
inline Conversation read_conversation(const Stmt& s) {
  return Conversation{s.text(0), s.text(1), s.opt_text(2), s.opt_text(3), s.opt_text(4),
                      s.i64(5) != 0, s.i64(6) != 0, s.text(7), s.text(8)};
}

// id, conversation_id, role, content, created_at, local_sources, unfinished
inline Message read_message(const Stmt& s) {
  std::optional<std::string_view> sources;
  if (!s.is_null(5)) sources = s.view(5);
  return Message{s.text(0), s.text(1), s.text(2), s.text(3), s.text(4), Db::parse_local_sources(sources), s.i64(6) != 0};
}

// id, path, label, scope, created_at, last_scan_at, file_count
inline constexpr const char* kRootSelect =
    "SELECT id, path, label, COALESCE(scope, 'global'), created_at, last_scan_at, file_count FROM source_roots";
inline SourceRoot read_root(const Stmt& s) {
  return SourceRoot{s.text(0), s.text(1), s.text(2), s.text(3), s.text(4), s.opt_text(5),
                    static_cast<std::uint32_t>(s.i64(6))};
}

// Runs a select and maps every row; a failing step fails the whole listing.
template <class T, class Map>
Result<std::vector<T>> collect(Stmt& stmt, Map map) {
  std::vector<T> out;
  for (;;) {
    auto row = stmt.step();
    if (!row) return fail(row.error());
    if (!*row) return out;
    out.push_back(map(stmt));
  }
}

}  // namespace quorel::db
