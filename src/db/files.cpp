// Indexed files (mirrored in source_files_fts) and their chunks with embedding vectors.
#include <chrono>
#include <format>
#include <thread>

#include "db/lock.hpp"
#include "db/rows.hpp"
#include "util/json.hpp"
#include "util/random.hpp"
#include "util/time.hpp"

namespace quorel {
namespace {

// Each id takes one bound parameter, and SQLite limits how many a statement may have. 1000 ids go
// as 400, 400 and 200.
constexpr std::size_t kIdBatch = 400;
// How long one step of a scan's updates may hold the store lock, and the pause between steps.
constexpr auto kApplyStepTime = std::chrono::milliseconds(10);
constexpr auto kApplyStepPause = std::chrono::milliseconds(1);

// The inside of an IN list: 3 gives "?,?,?", and 0 gives an empty text.
std::string placeholders(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += i ? ",?" : "?";
  return out;
}

// Deletes the files with their chunks and full-text rows. It opens no transaction of its own: the
// caller's must cover it, or a failure between two statements would leave a file half removed. The
// order matters, because the full-text rows are found through the rowids in source_files, so the
// files themselves go last.
Status remove_files(const Db::Lock& lock, const std::vector<std::string>& ids) {
  for (std::size_t start = 0; start < ids.size(); start += kIdBatch) {
    std::size_t n = std::min(kIdBatch, ids.size() - start);
    std::string list = placeholders(n);
    for (const std::string& sql :
         {std::format("DELETE FROM source_chunks WHERE kind = 'file' AND ref_id IN ({})", list),
          std::format("DELETE FROM source_files_fts WHERE rowid IN (SELECT rowid FROM source_files WHERE id IN ({}))", list),
          std::format("DELETE FROM source_files WHERE id IN ({})", list)}) {
      auto stmt = db::Stmt::prepare(lock.conn(), sql);
      if (!stmt) return fail(stmt.error());
      for (std::size_t i = 0; i < n; ++i) stmt->bind(static_cast<int>(i + 1), ids[start + i]);
      if (auto s = stmt->run(); !s) return s;
    }
  }
  return {};
}

// Inserts the file, or updates the row that already has its path. A known path keeps its id, which
// its chunks refer to, and moves to root_id if it stood under another root. The update and the
// dropping of chunks are separate statements, so this too relies on the caller's transaction.
Status apply_update(const Db::Lock& lock, std::string_view root_id, const SourceFileUpdate& u) {
  sqlite3* conn = lock.conn();
  std::string now = now_rfc3339();
  auto find = db::Stmt::prepare(conn, "SELECT id, content FROM source_files WHERE path = ?1");
  if (!find) return fail(find.error());
  find->bind(1, u.path);
  auto row = find->step();
  if (!row) return fail(row.error());
  if (*row) {
    std::string id = find->text(0);
    // Compared while the find statement still stands on its row, before the update overwrites the
    // stored text.
    bool changed = find->view(1) != u.content;
    auto update = db::Stmt::prepare(conn,
                                    "UPDATE source_files SET root_id = ?1, name = ?2, content = ?3, mtime_ms = ?4, "
                                    "size_bytes = ?5, indexed_at = ?6 WHERE id = ?7");
    if (!update) return fail(update.error());
    update->bind(1, root_id).bind(2, u.name).bind(3, u.content).bind(4, u.mtime_ms).bind(5, u.size_bytes);
    update->bind(6, now).bind(7, id);
    if (auto s = update->run(); !s) return s;
    // With the same text, only the name, root, times and size are refreshed. A file that was
    // merely touched keeps its chunks and their embeddings, and is not embedded again.
    if (!changed) return {};
    // Stale chunks would never be chunked again: the embedding pass only picks files without any.
    auto drop = db::Stmt::prepare(conn, "DELETE FROM source_chunks WHERE kind = 'file' AND ref_id = ?1");
    if (!drop) return fail(drop.error());
    drop->bind(1, id);
    return drop->run();
  }
  auto insert = db::Stmt::prepare(conn,
                                  "INSERT INTO source_files (id, root_id, path, name, content, mtime_ms, size_bytes, "
                                  "indexed_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  if (!insert) return fail(insert.error());
  insert->bind(1, uuid_v4()).bind(2, root_id).bind(3, u.path).bind(4, u.name).bind(5, u.content);
  insert->bind(6, u.mtime_ms).bind(7, u.size_bytes).bind(8, now);
  return insert->run();
}

}  // namespace

Result<std::unordered_map<std::string, std::pair<std::string, std::int64_t>>> SourceStore::list_file_mtimes_for_root(
    std::string_view root_id) {
  QUOREL_DB_LOCK(lock);
  auto stmt = db::Stmt::prepare(lock.conn(), "SELECT id, path, mtime_ms FROM source_files WHERE root_id = ?1");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, root_id);
  std::unordered_map<std::string, std::pair<std::string, std::int64_t>> out;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) return out;
    // Keyed by path, with the id and the modification time as the value, so a scan can look up
    // what it finds on disk.
    out[stmt->text(1)] = {stmt->text(0), stmt->i64(2)};
  }
}

Result<std::uint32_t> SourceStore::apply_source_file_updates(std::string_view root_id,
                                                    const std::vector<SourceFileUpdate>& updates,
                                                    const std::vector<std::string>& removed_ids) {
  // Applied in steps, each its own transaction under its own hold of the lock: the first scan
  // of a large folder wrote for seconds under one hold, and every store call of the main
  // thread (the window's) waited that long. The removals go with the first step.
  std::size_t next = 0;
  bool first = true;
  // The first pass runs even without updates, so that a call with removals alone still applies
  // them. A failure in a later step leaves the earlier steps committed.
  while (first || next < updates.size()) {
    if (!first) std::this_thread::sleep_for(kApplyStepPause);  // a waiting thread gets the lock
    QUOREL_DB_LOCK(lock);
    sqlite3* conn = lock.conn();
    auto tx = db::Tx::begin(conn);
    if (!tx) return fail(tx.error());
    // A root removed while its scan ran must not get rows back: they would belong to no root.
    auto root = db::query_int(conn, "SELECT COUNT(*) FROM source_roots WHERE id = ?1", root_id);
    if (!root) return fail(root.error());
    if (*root == 0) return fail("dossier introuvable");
    if (first && !removed_ids.empty()) {
      // remove_files deletes the full-text rows itself, in batches, so the triggers are set aside
      // meanwhile.
      if (auto s = Db::drop_source_files_fts_triggers(lock); !s) return fail(s.error());
      auto removed = remove_files(lock, removed_ids);
      // Installed again before the result of the removal is looked at, so that a failed removal
      // does not skip it.
      if (auto s = Db::install_source_files_fts_triggers(lock); !s) return fail(s.error());
      if (!removed) return fail(removed.error());
    }
    first = false;
    // Started after the removals, whose time therefore does not count against the step's 10 ms.
    const auto started = std::chrono::steady_clock::now();
    // The time is checked between files, never within one: a single large file can hold the lock
    // longer than the step time.
    while (next < updates.size() && std::chrono::steady_clock::now() - started < kApplyStepTime)
      if (auto s = apply_update(lock, root_id, updates[next++]); !s) return fail(s.error());
    if (auto s = tx->commit(); !s) return fail(s.error());
  }
  // Counts the updates handed in, including files whose text had not changed; removals are not
  // counted.
  return static_cast<std::uint32_t>(updates.size());
}

Result<std::vector<std::pair<std::string, std::string>>> SourceStore::list_files_missing_chunks(std::uint32_t limit) {
  // A limit of 0 becomes 1, and 1000 becomes 300.
  limit = std::clamp<std::uint32_t>(limit, 1, 300);
  QUOREL_DB_LOCK(lock);
  auto stmt = db::Stmt::prepare(lock.conn(),
                                // Blank files never get a chunk: offering them again would starve the others.
                                // The scan stores texts trimmed, so blank means empty; ASCII blanks are
                                // excluded too for rows written otherwise.
                                "SELECT s.id, s.content FROM source_files s "
                                "WHERE trim(s.content, char(32, 9, 10, 11, 12, 13)) <> '' AND NOT EXISTS ("
                                "SELECT 1 FROM source_chunks c WHERE c.kind = 'file' AND c.ref_id = s.id) LIMIT ?1");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, static_cast<std::int64_t>(limit));
  return db::collect<std::pair<std::string, std::string>>(
      *stmt, [](const db::Stmt& s) { return std::pair{s.text(0), s.text(1)}; });
}

// Rewrites all chunks of a file, carrying an embedding over only where the same position has the
// same hash. If the hashes were A, B, C and are now A, X, B, only chunk 0 keeps its embedding: B
// now stands at position 2, where C was, and is embedded again. With no texts, the file ends up
// without chunks, and list_files_missing_chunks offers it again unless its content is blank.
Status SourceStore::replace_file_chunks(std::string_view file_id, const std::vector<std::string>& texts,
                               const std::vector<std::string>& hashes) {
  // The two lists are paired by index, and the loop below reads hashes[i] for every text.
  if (texts.size() != hashes.size()) return fail("chunks incohérents");
  QUOREL_DB_LOCK(lock);
  sqlite3* conn = lock.conn();
  std::string now = now_rfc3339();
  struct Old {
    std::string hash;
    std::optional<std::string> embedding;
    std::optional<std::int64_t> dim;
  };
  // Copied out before the rows are deleted, keyed by chunk_idx. The lock is held from this reading
  // to the commit, so the copy still matches what the delete removes.
  std::map<std::int64_t, Old> old;
  auto read = db::Stmt::prepare(conn,
                                "SELECT chunk_idx, content_hash, embedding, dim FROM source_chunks "
                                "WHERE kind = 'file' AND ref_id = ?1");
  if (!read) return fail(read.error());
  read->bind(1, file_id);
  for (;;) {
    auto row = read->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    std::optional<std::int64_t> dim;
    if (!read->is_null(3)) dim = read->i64(3);
    old[read->i64(0)] = Old{read->text(1), read->opt_blob(2), dim};
  }
  auto tx = db::Tx::begin(conn);
  if (!tx) return fail(tx.error());
  // A file removed since the pass listed it (its root deleted meanwhile) must not get chunks
  // back: they would belong to no file and be embedded for nothing.
  auto file = db::query_int(conn, "SELECT COUNT(*) FROM source_files WHERE id = ?1", file_id);
  if (!file) return fail(file.error());
  if (*file == 0) return fail("fichier introuvable");
  auto del = db::Stmt::prepare(conn, "DELETE FROM source_chunks WHERE kind = 'file' AND ref_id = ?1");
  if (!del) return fail(del.error());
  del->bind(1, file_id);
  if (auto s = del->run(); !s) return s;
  auto insert = db::Stmt::prepare(conn,
                                  "INSERT INTO source_chunks (id, kind, ref_id, chunk_idx, text, content_hash, "
                                  "embedding, dim, updated_at) VALUES (?1, 'file', ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  if (!insert) return fail(insert.error());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    auto it = old.find(static_cast<std::int64_t>(i));
    bool keep = it != old.end() && it->second.hash == hashes[i];
    // SQLite refuses new bindings on a statement that has run until it is reset.
    insert->reset();
    insert->bind(1, uuid_v4()).bind(2, file_id).bind(3, static_cast<std::int64_t>(i)).bind(4, texts[i]);
    insert->bind(5, hashes[i]);
    // A kept chunk that had no embedding yet stays without one, and so remains pending.
    if (keep) {
      insert->bind_blob(6, it->second.embedding);
      if (it->second.dim) insert->bind(7, *it->second.dim); else insert->bind_null(7);
    } else {
      insert->bind_null(6).bind_null(7);
    }
    // Kept chunks get the new time as well. Since list_chunks_missing_embedding takes the oldest
    // first, the pending chunks of a file just rewritten queue behind those already waiting.
    insert->bind(8, now);
    if (auto s = insert->run(); !s) return s;
  }
  return tx->commit();
}

Result<std::vector<SourceChunkPending>> SourceStore::list_chunks_missing_embedding(
    std::uint32_t limit, const std::vector<std::string>& skipped_hashes) {
  limit = std::clamp<std::uint32_t>(limit, 1, 500);
  // The hashes travel as one JSON text that json_each unpacks in the query, so their number does
  // not run into the limit on bound parameters. An empty array excludes nothing.
  Json skipped = Json::array();
  for (const auto& hash : skipped_hashes) skipped.push_back(hash);
  QUOREL_DB_LOCK(lock);
  // No filter on kind here, unlike the other chunk queries: chunks of every kind are offered for
  // embedding. The rowid settles ties, which are common because all chunks of one
  // replace_file_chunks call share one updated_at.
  auto stmt = db::Stmt::prepare(lock.conn(),
                                "SELECT id, text FROM source_chunks WHERE embedding IS NULL "
                                "AND content_hash NOT IN (SELECT value FROM json_each(?2)) "
                                "ORDER BY updated_at ASC, rowid ASC LIMIT ?1");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, static_cast<std::int64_t>(limit)).bind(2, dump_compact(skipped));
  return db::collect<SourceChunkPending>(*stmt, [](const db::Stmt& s) { return SourceChunkPending{s.text(0), s.text(1)}; });
}

// Every rewrite in replace_file_chunks gives chunks new ids. A vector worked out for a chunk
// replaced meanwhile thus matches no row, and cannot land on a different text.
Status SourceStore::set_chunk_embedding(std::string_view chunk_id, std::string_view blob, std::int64_t dim) {
  std::string now = now_rfc3339();
  QUOREL_DB_LOCK(lock);
  auto stmt = db::Stmt::prepare(lock.conn(), "UPDATE source_chunks SET embedding = ?1, dim = ?2, updated_at = ?3 WHERE id = ?4");
  if (!stmt) return fail(stmt.error());
  stmt->bind_blob(1, blob).bind(2, dim).bind(3, now).bind(4, chunk_id);
  return stmt->run();
}

// False also stands for a poisoned or closed store and for a failed query, since a bool cannot
// carry the error. LIMIT 1 stops the search at the first embedded chunk.
bool SourceStore::has_file_embeddings() {
  Db::Lock lock(self());
  if (lock.poisoned() || lock.closed()) return false;
  auto stmt = db::Stmt::prepare(lock.conn(),
                                "SELECT 1 FROM source_chunks WHERE kind = 'file' AND embedding IS NOT NULL LIMIT 1");
  if (!stmt) return false;
  auto row = stmt->step();
  return row && *row;
}

}  // namespace quorel
