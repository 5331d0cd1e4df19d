// Reads across the store: the source search (full text, vectors, fusion), the indexed file listing
// and the usage statistics. Part of the store (db/db.hpp): every method takes the store's lock for
// its whole body; errors are SQLite's text or the operation's own sentence.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/records.hpp"
#include "util/result.hpp"

namespace quorel {

class Db;

class SearchStore {
 public:
  // search
  Result<SourceSearchPage> search_sources(std::string_view query, std::uint32_t limit, std::uint32_t offset,
                                          std::string_view scope, std::optional<std::string> project_id);
  // The hybrid search's full-text side: the same page of chat hits, and the best
  // hybrid_file_candidates(limit, offset) file hits from the top, the candidates every page of
  // the query is cut from (fuse_file_hits).
  Result<SourceSearchPage> search_file_candidates(std::string_view query, std::uint32_t limit, std::uint32_t offset,
                                                  std::string_view scope, std::optional<std::string> project_id);
  // Every page of a hybrid query is cut from one list: the fusion of the first fused_text_hits
  // full-text file hits with at most fused_vector_hits vector hits, then the other full-text
  // hits in their order. A page needs the full-text hits down to its end plus the vector hits
  // the fusion may have taken from below the fused ones, and never fewer than the fused ones.
  static constexpr std::uint32_t fused_text_hits = 80;
  static constexpr std::uint32_t fused_vector_hits = 40;
  static std::size_t hybrid_file_candidates(std::uint32_t limit, std::uint32_t offset);
  // The full-text match expression: each word as a quoted prefix phrase ("word"*), or none.
  static std::optional<std::string> fts_match_query(std::string_view query);
  // Whitespace collapsed, cut to 400 characters plus "…".
  static std::string clip_snippet(std::string_view text);
  // Best chunk per file by cosine similarity (at least 0.25), best first, at most limit, over
  // every embedded chunk in scope that the background has read (db/vector_index.hpp): the
  // same files, order and similarities as comparing each stored vector exactly.
  Result<std::vector<VectorHit>> vector_file_hits(const std::vector<float>& query_vector, std::uint32_t limit,
                                                  std::optional<std::string> project_id);
  // Reads every stored vector again in the background, beginning `after` from now (after
  // start-up; after writes through another connection, in tests and benchmarks). Nothing
  // waits for it.
  void load_vectors(std::chrono::milliseconds after = {});
  // Reads on this thread whatever the vector search does not hold yet (tests and benchmarks).
  Status wait_for_vectors();
  // The vectors held, and about the bytes they take.
  std::size_t held_vectors();
  std::size_t held_vector_bytes();
  // Reciprocal-rank fusion of the full-text file candidates (from the top) with the vector
  // hits, followed by the candidates the fusion left, cut to the caller's page; the page's chat
  // hits are kept as they are. The total adds the vector hits that `query`'s words do not find.
  // The same vector hits give the same list for every page.
  Result<SourceSearchPage> fuse_file_hits(SourceSearchPage page, std::string_view query,
                                          std::vector<VectorHit> vector_hits, std::uint32_t limit,
                                          std::uint32_t offset, std::string_view scope);

  // indexed file listing
  Result<IndexedFilePage> list_indexed_files(std::optional<std::string> project_id,
                                             std::optional<std::string> path_prefix,
                                             std::optional<std::vector<std::string>> folder_names,
                                             std::uint32_t limit);
  Result<bool> path_under_allowed_roots(std::optional<std::string> project_id, std::string_view path);
  static std::string fold_folder_key(std::string_view name);
  static std::string like_escape(std::string_view text);

  // usage statistics
  Result<UsageStats> get_usage_stats(std::string_view range, std::optional<std::string> start,
                                     std::optional<std::string> end);

 protected:
  SearchStore() = default;
  ~SearchStore() = default;

 private:
  // How many of the best file matches are ranked, and from which of them the page starts.
  struct FileWindow {
    std::size_t keep;
    std::size_t offset;
  };
  // How many of the hits' files hold none of `query`'s words.
  Result<std::size_t> count_without_words(std::string_view query, const std::vector<VectorHit>& hits);
  Result<SourceSearchPage> search_in(std::string_view query, FileWindow file_window, std::uint32_t limit,
                                     std::uint32_t offset, std::string_view scope,
                                     std::optional<std::string> project_id);
  Db& self();
};

}  // namespace quorel
