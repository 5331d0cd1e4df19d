// The encrypted store: one SQLCipher connection behind one mutex.
//
// Contract: every public method takes the mutex for its whole body, so store work never runs in
// parallel, whatever thread calls it. The mutex is not re-entrant; no method takes it twice at
// once. An exception escaping a method while it holds the lock poisons the store: every later
// call fails with "poisoned lock: another task failed inside" (has_file_embeddings answers false).
// Errors are SQLite's own text unchanged, or the fixed French sentences of each operation.
// The key never appears in SQL text, an error or a log line.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/records.hpp"
#include "util/result.hpp"

struct sqlite3;

namespace quorel {

class Db {
 public:
  // The hold of the store's mutex (db/lock.hpp), made only from a `Db&`. Helpers that run
  // statements for a method take `const Lock&`, so they cannot be called without the hold.
  class Lock;

  // Opens "quorel.db" (or any path) with the key file ".db-key" of the data folder, creating
  // both on first use, encrypting once a plain file an earlier version left, and setting aside
  // a file the key cannot read. Main thread, once, at start-up.
  static Result<std::unique_ptr<Db>> open(const std::filesystem::path& db_file);
  // The same with an explicit key file (tests and tools).
  static Result<std::unique_ptr<Db>> open(const std::filesystem::path& db_file,
                                          const std::filesystem::path& key_file);
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  // ---- conversations
  Result<std::vector<Conversation>> list_conversations();
  Result<Conversation> create_conversation(std::string_view title, std::optional<std::string> model_path,
                                           std::optional<std::string> project_id, bool ephemeral);
  Status rename_conversation(std::string_view id, std::string_view title);
  Status pin_conversation(std::string_view id, bool pinned);
  Result<bool> conversation_is_ephemeral(std::string_view id);
  Status set_conversation_ephemeral(std::string_view id, bool ephemeral);
  Status set_conversation_project(std::string_view id, std::optional<std::string> project_id);
  Status set_conversation_model(std::string_view id, std::string_view model_path);
  Status delete_conversation(std::string_view id);
  Result<std::uint64_t> purge_ephemeral_conversations();

  // ---- messages
  Result<Message> insert_message(std::string_view conversation_id, std::string_view role,
                                 std::string_view content, std::string_view created_at,
                                 std::optional<std::vector<SourceHit>> local_sources);
  Result<Message> add_message(std::string_view conversation_id, std::string_view role, std::string_view content);
  Result<Message> add_message_with_sources(std::string_view conversation_id, std::string_view role,
                                           std::string_view content,
                                           std::optional<std::vector<SourceHit>> local_sources);
  Result<std::optional<Message>> get_message(std::string_view id);
  Result<std::vector<Message>> list_messages(std::string_view conversation_id);
  Status update_message_content(std::string_view id, std::string_view content);
  Status delete_message(std::string_view id);
  Result<std::uint64_t> purge_empty_assistant_messages(std::string_view conversation_id);
  // A stored `local_sources` column: none when NULL, blank or not an array of valid hits.
  static std::optional<std::vector<SourceHit>> parse_local_sources(std::optional<std::string_view> column);

  // ---- projects and memories
  Result<std::vector<Project>> list_projects();
  Result<Project> create_project(std::string_view name, std::string_view instructions);
  Status update_project(std::string_view id, std::string_view name, std::string_view instructions);
  Status delete_project(std::string_view id);
  Result<std::vector<ProjectMemory>> list_project_memories(std::string_view project_id);
  Result<ProjectMemory> add_project_memory(std::string_view project_id, std::string_view content);
  Status update_project_memory(std::string_view id, std::string_view content);
  Status delete_project_memory(std::string_view id);
  Result<std::int64_t> count_project_chat_messages(std::string_view project_id);
  // (role, content) pairs, newest first; limit brought into 1..120.
  Result<std::vector<std::pair<std::string, std::string>>> list_project_recent_messages(std::string_view project_id,
                                                                                        std::uint32_t limit);

  // ---- models, settings rows, wipe
  Result<std::optional<std::string>> get_setting(std::string_view key);
  Status set_setting(std::string_view key, std::string_view value);
  Status clear_setting(std::string_view key);
  // Newest first; rows whose file is gone are deleted and left out.
  Result<std::vector<ModelRecord>> list_models();
  // Inserts the record; on a path already stored only name, source, size and checksum change.
  Status upsert_model(const ModelRecord& record);
  // The path the row had, none when no row has that id.
  Result<std::optional<std::string>> delete_model(std::string_view id);
  // Repoints (or, without new_path, clears) the model of every conversation using old_path.
  Status reassign_conversation_models(std::string_view old_path, std::optional<std::string> new_path);
  // Deletes every row of every user table in one transaction.
  Status wipe_user_data();

  // ---- source roots and project links
  Result<std::optional<SourceRoot>> get_source_root(std::string_view id);
  Result<std::optional<SourceRoot>> get_source_root_by_path(std::string_view path);
  Result<std::vector<SourceRoot>> list_source_roots();
  Result<std::vector<SourceRoot>> list_all_source_roots();
  Result<std::vector<SourceRoot>> list_project_source_roots(std::string_view project_id);
  Result<SourceRoot> insert_source_root(std::string_view path, std::string_view label, std::string_view scope);
  Status set_source_root_scope(std::string_view id, std::string_view scope);
  Status set_source_root_scan(std::string_view id, std::uint32_t file_count);
  Status delete_source_root(std::string_view id);
  Result<bool> project_exists(std::string_view project_id);
  Status link_project_root(std::string_view project_id, std::string_view root_id);
  Status unlink_project_root(std::string_view project_id, std::string_view root_id);
  Result<bool> root_has_project_links(std::string_view root_id);

  // ---- indexed files and chunks
  // path -> (file id, mtime_ms) of the root's files.
  Result<std::unordered_map<std::string, std::pair<std::string, std::int64_t>>> list_file_mtimes_for_root(
      std::string_view root_id);
  // One transaction. A stored file whose content changed loses its chunks, so the embedding
  // pass chunks it again. Fails with "dossier introuvable" (nothing written) when the root is gone.
  Result<std::uint32_t> apply_source_file_updates(std::string_view root_id, const std::vector<SourceFileUpdate>& updates,
                                                  const std::vector<std::string>& removed_ids);
  // (file id, content) of non-blank files without any chunk; limit brought into 1..300.
  Result<std::vector<std::pair<std::string, std::string>>> list_files_missing_chunks(std::uint32_t limit);
  // One transaction; a vector is kept only at the same position with the same hash.
  Status replace_file_chunks(std::string_view file_id, const std::vector<std::string>& texts,
                             const std::vector<std::string>& hashes);
  // Oldest first; limit brought into 1..500.
  Result<std::vector<SourceChunkPending>> list_chunks_missing_embedding(std::uint32_t limit);
  Status set_chunk_embedding(std::string_view chunk_id, std::string_view blob, std::int64_t dim);
  // Moves a chunk the server refused to the back of the pending order.
  Status defer_chunk_embedding(std::string_view chunk_id);
  bool has_file_embeddings();

  // ---- search
  Result<SourceSearchPage> search_sources(std::string_view query, std::uint32_t limit, std::uint32_t offset,
                                          std::string_view scope, std::optional<std::string> project_id);
  // The full-text match expression: each word as a quoted prefix phrase ("word"*), or none.
  static std::optional<std::string> fts_match_query(std::string_view query);
  // Whitespace collapsed, cut to 400 characters plus "…".
  static std::string clip_snippet(std::string_view text);
  // Best chunk per file by cosine similarity (at least 0.25), best first, at most limit.
  Result<std::vector<VectorHit>> vector_file_hits(const std::vector<float>& query_vector, std::uint32_t limit,
                                                  std::optional<std::string> project_id);
  // Reads the rows the vector search reads, so their pages are decrypted and cached before the
  // first search. Batches of 64 rows, each under its own short hold of the lock;
  // keep_going is asked before each batch (false stops). Answers the number of rows read.
  Result<std::size_t> warm_vector_pages(const std::function<bool()>& keep_going);
  // Reciprocal-rank fusion of a widened full-text page with the vector hits, cut to the page.
  Result<SourceSearchPage> merge_hybrid_file_hits(SourceSearchPage page, const std::vector<float>& query_vector,
                                                  std::uint32_t limit, std::uint32_t offset, std::string_view scope,
                                                  std::optional<std::string> project_id);

  // ---- indexed file listing
  Result<IndexedFilePage> list_indexed_files(std::optional<std::string> project_id,
                                             std::optional<std::string> path_prefix,
                                             std::optional<std::vector<std::string>> folder_names,
                                             std::uint32_t limit);
  Result<bool> path_under_allowed_roots(std::optional<std::string> project_id, std::string_view path);
  static std::string fold_folder_key(std::string_view name);
  static std::string like_escape(std::string_view text);

  // ---- usage statistics
  Result<UsageStats> get_usage_stats(std::string_view range, std::optional<std::string> start,
                                     std::optional<std::string> end);

  // ---- schema helpers, inside a method's hold
  static Status install_source_files_fts_triggers(const Lock& lock);
  static Status drop_source_files_fts_triggers(const Lock& lock);

 private:
  explicit Db(sqlite3* conn) : conn_(conn) {}
  friend class Lock;

  std::mutex mutex_;
  bool poisoned_ = false;
  sqlite3* conn_;
};

}  // namespace quorel
