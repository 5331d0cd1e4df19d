// Local sources: the folders (roots) and their project links, the indexed files, their chunks and
// embedding vectors. Part of the store (db/db.hpp): every method takes the store's lock for its
// whole body; errors are SQLite's text or the operation's own sentence.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/records.hpp"
#include "util/result.hpp"

namespace quorel {

class Db;

class SourceStore {
 public:
  // source roots and project links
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

  // indexed files and chunks
  // path -> (file id, mtime_ms) of the root's files.
  Result<std::unordered_map<std::string, std::pair<std::string, std::int64_t>>> list_file_mtimes_for_root(
      std::string_view root_id);
  // In steps of about 10 ms of the lock (and a commit), each one transaction (the removals in the first); a
  // failure keeps the steps before it, each file's row whole, and the next scan does the rest.
  // A stored file whose content changed loses its chunks, so the embedding pass chunks it again.
  // Fails with "dossier introuvable" when the root is gone (nothing more written).
  Result<std::uint32_t> apply_source_file_updates(std::string_view root_id, const std::vector<SourceFileUpdate>& updates,
                                                  const std::vector<std::string>& removed_ids);
  // (file id, content) of non-blank files without any chunk; limit brought into 1..300.
  Result<std::vector<std::pair<std::string, std::string>>> list_files_missing_chunks(std::uint32_t limit);
  // One transaction; a vector is kept only at the same position with the same hash. Fails with
  // "fichier introuvable" when the file row is gone (nothing written).
  Status replace_file_chunks(std::string_view file_id, const std::vector<std::string>& texts,
                             const std::vector<std::string>& hashes);
  // Oldest first, leaving out chunks whose content hash is among `skipped_hashes`; limit
  // brought into 1..500.
  Result<std::vector<SourceChunkPending>> list_chunks_missing_embedding(std::uint32_t limit,
                                                                        const std::vector<std::string>& skipped_hashes);
  Status set_chunk_embedding(std::string_view chunk_id, std::string_view blob, std::int64_t dim);
  bool has_file_embeddings();

 protected:
  SourceStore() = default;
  ~SourceStore() = default;

 private:
  Db& self();
};

}  // namespace quorel
