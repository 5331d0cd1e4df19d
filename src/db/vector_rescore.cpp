/*
 * Reads candidate vectors from the store in the order given, compares them exactly with the query
 * and keeps the best chunk of each file. The reading can stop early because the candidates come
 * sorted by upper bound.
 */
#include "db/vector_rescore.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "db/sqlite.hpp"
#include "db/vector_codes.hpp"
#include "db/vectors.hpp"

namespace quorel::db {
namespace {

// Candidates read between two looks at the limit-th best similarity so far.
constexpr std::size_t kBetweenLooks = 32;

// The map's order is unspecified, so the rowid settles equal similarities and the result stays
// repeatable.
std::vector<FileBest> ranked(const std::unordered_map<std::int64_t, FileBest>& best) {
  std::vector<FileBest> out;
  out.reserve(best.size());
  for (const auto& [file, b] : best) out.push_back(b);
  std::sort(out.begin(), out.end(), [](const FileBest& a, const FileBest& b) {
    return a.similarity != b.similarity ? a.similarity > b.similarity : a.file_rowid < b.file_rowid;
  });
  return out;
}

}  // namespace

Result<std::vector<FileBest>> rescore(sqlite3* conn, const std::vector<VectorIndex::Candidate>& candidates,
                                      const std::vector<float>& query, float floor, std::size_t limit) {
  // At least 1, because limit - 1 is used as an index below.
  limit = std::max<std::size_t>(limit, 1);
  auto stmt = Stmt::prepare(conn, "SELECT embedding FROM source_chunks WHERE rowid = ?1 AND kind = 'file'");
  if (!stmt) return fail(stmt.error());
  std::unordered_map<std::int64_t, FileBest> best;
  std::vector<float> values(query.size());
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const auto& c = candidates[i];
    // Looking only every 32 candidates spares a pass over all files for each blob. If the limit-th
    // best is 0.62, a bound of 0.61 ends the reading, while 0.62 goes on, as it could still tie.
    if (i % kBetweenLooks == 0 && best.size() >= limit) {
      std::vector<float> sims;
      sims.reserve(best.size());
      for (const auto& [file, b] : best) sims.push_back(b.similarity);
      std::nth_element(sims.begin(), sims.begin() + static_cast<std::ptrdiff_t>(limit - 1), sims.end(),
                       std::greater<float>());
      // The rest are sorted by bound: none can reach the files already found.
      if (c.upper < sims[limit - 1]) break;
    }
    stmt->reset();
    stmt->bind(1, c.chunk_rowid);
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) continue;
    const std::string_view blob = stmt->blob(0);
    // The chunk may have been rewritten since the comparison; values has room for the query's
    // length only.
    if (blob.size() != query.size() * 4) continue;
    unpack_f32_to(blob, values.data());
    const float similarity = exact_similarity(query.data(), values.data(), query.size());
    if (!(similarity >= floor) || !std::isfinite(similarity)) continue;
    auto [it, fresh] = best.try_emplace(c.file_rowid, FileBest{c.file_rowid, c.chunk_rowid, similarity});
    FileBest& b = it->second;
    // Candidates arrive by bound, not by rowid, so a tie must be settled here for the lower rowid.
    if (!fresh && (similarity > b.similarity || (similarity == b.similarity && c.chunk_rowid < b.chunk_rowid)))
      b = FileBest{c.file_rowid, c.chunk_rowid, similarity};
  }
  auto out = ranked(best);
  if (out.size() > limit) out.resize(limit);
  return out;
}

}  // namespace quorel::db
