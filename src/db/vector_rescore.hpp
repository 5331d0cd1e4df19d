// The vector search's last step: the candidates the codes could not tell apart, compared again
// with the vectors as stored, so that the files found and their order are those of comparing
// every stored vector exactly.
#pragma once
#include <cstdint>
#include <vector>

#include "db/vector_index.hpp"
#include "util/result.hpp"

struct sqlite3;

namespace quorel::db {

struct FileBest {
  std::int64_t file_rowid;
  std::int64_t chunk_rowid;
  float similarity;
};

// Each candidate file's chunk most similar to `query` (at least `floor`; a tie keeps the older
// chunk), best first (a tie puts the older file first), at most `limit`. Reads the candidates'
// blobs, highest bound first, until no bound left can reach the limit-th best exact
// similarity. A chunk removed meanwhile is passed over. Under the store lock.
Result<std::vector<FileBest>> rescore(sqlite3* conn, const std::vector<VectorIndex::Candidate>& candidates,
                                      const std::vector<float>& query, float floor, std::size_t limit);

}  // namespace quorel::db
