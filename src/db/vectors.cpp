// Vector hits over embedded chunks and their reciprocal-rank fusion with a full-text page.
#include "db/vectors.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <unordered_map>

#include "db/lock.hpp"
#include "db/rows.hpp"
#include "db/vector_rescore.hpp"
#include "db/words.hpp"

namespace quorel {
namespace db {

void unpack_f32_to(std::string_view bytes, float* out) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, bytes.data(), bytes.size() / 4 * 4);
  } else {
    for (std::size_t i = 0; i < bytes.size() / 4; ++i) {
      std::uint32_t v = 0;
      for (int b = 3; b >= 0; --b) v = (v << 8) | static_cast<unsigned char>(bytes[i * 4 + b]);
      out[i] = std::bit_cast<float>(v);
    }
  }
}

std::optional<std::vector<float>> unpack_f32(std::string_view bytes) {
  if (bytes.empty() || bytes.size() % 4 != 0) return std::nullopt;
  std::vector<float> out(bytes.size() / 4);
  unpack_f32_to(bytes, out.data());
  return out;
}

}  // namespace db

namespace {

constexpr float kMinSimilarity = 0.25f;
// Rows a search reads itself before comparing: a millisecond or so.
constexpr std::size_t kCatchUpRows = 256;

constexpr const char* kGlobalRoots = "SELECT id FROM source_roots WHERE COALESCE(scope, 'global') = 'global'";
constexpr const char* kProjectRoots =
    "SELECT id FROM source_roots WHERE COALESCE(scope, 'global') = 'global' "
    "UNION SELECT root_id FROM project_source_roots WHERE project_id = ?1";

float rank_score(std::size_t r) { return 1.0f / ((static_cast<float>(r) + 60.0f) + 1.0f); }

// Only the caller's page of the file hits, then (scope "all") the page's other hits.
SourceSearchPage cut_to_page(std::vector<SourceHit> files, std::vector<SourceHit> others, std::uint32_t limit,
                             std::uint32_t offset, std::string_view scope, std::uint32_t total) {
  SourceSearchPage out;
  out.total = total;
  for (std::size_t i = offset; i < files.size() && i < std::size_t(offset) + limit; ++i) out.hits.push_back(std::move(files[i]));
  if (scope == "all")
    for (auto& hit : others) out.hits.push_back(std::move(hit));
  return out;
}

}  // namespace

Result<std::vector<VectorHit>> SearchStore::vector_file_hits(const std::vector<float>& query, std::uint32_t limit,
                                                    std::optional<std::string> project_id) {
  limit = std::max<std::uint32_t>(limit, 1);
  // The search reads only a few rows written since, or of a load still going on; the
  // background reads the rest, and the search compares the vectors held.
  std::vector<std::string> roots;
  {
    QUOREL_DB_LOCK(lock);
    if (auto s = lock.vectors().catch_up(lock.conn(), kCatchUpRows); !s) return fail(s.error());
    auto stmt = db::Stmt::prepare(lock.conn(), project_id ? kProjectRoots : kGlobalRoots);
    if (!stmt) return fail(stmt.error());
    if (project_id) stmt->bind(1, *project_id);
    auto ids = db::collect<std::string>(*stmt, [](const db::Stmt& s) { return s.text(0); });
    if (!ids) return fail(ids.error());
    roots = std::move(*ids);
  }
  // Compared without the store lock: the index has its own.
  auto candidates = self().vectors_.candidates(query, roots, kMinSimilarity, limit);

  QUOREL_DB_LOCK(lock);
  auto best = db::rescore(lock.conn(), candidates, query, kMinSimilarity, limit);
  if (!best) return fail(best.error());
  auto file = db::Stmt::prepare(lock.conn(), "SELECT id, name, path FROM source_files WHERE rowid = ?1");
  if (!file) return fail(file.error());
  auto chunk = db::Stmt::prepare(lock.conn(), "SELECT text FROM source_chunks WHERE rowid = ?1");
  if (!chunk) return fail(chunk.error());
  std::vector<VectorHit> hits;
  for (const auto& b : *best) {
    file->reset();
    file->bind(1, b.file_rowid);
    chunk->reset();
    chunk->bind(1, b.chunk_rowid);
    auto file_row = file->step();
    if (!file_row) return fail(file_row.error());
    auto chunk_row = chunk->step();
    if (!chunk_row) return fail(chunk_row.error());
    // Removed since the comparison.
    if (!*file_row || !*chunk_row) continue;
    std::string path = file->text(2);
    std::string snippet = db::is_image_path(path) ? "Image - recherche par nom de fichier" : clip_snippet(chunk->view(0));
    hits.push_back(VectorHit{SourceHit{"file", file->text(0), std::nullopt, std::nullopt, file->text(1),
                                       std::move(snippet), std::move(path)},
                             b.similarity});
  }
  return hits;
}

void SearchStore::load_vectors(std::chrono::milliseconds after) { self().vectors_.reload(after); }

Status SearchStore::wait_for_vectors() {
  for (;;) {
    QUOREL_DB_LOCK(lock);
    auto step = lock.vectors().refresh_step(lock.conn(), {std::size_t(-1), std::chrono::microseconds::max()});
    if (!step) return fail(step.error());
    if (*step == db::VectorIndex::Reading::ready) return {};
  }
}

std::size_t SearchStore::held_vectors() { return self().vectors_.held_chunks(); }

std::size_t SearchStore::held_vector_bytes() { return self().vectors_.held_bytes(); }

Result<std::size_t> SearchStore::count_without_words(std::string_view query, const std::vector<VectorHit>& hits) {
  auto expr = fts_match_query(query);
  if (!expr) return hits.size();
  QUOREL_DB_LOCK(lock);
  auto stmt = db::Stmt::prepare(lock.conn(),
                                "SELECT 1 FROM source_files_fts WHERE source_files_fts MATCH ?1 "
                                "AND rowid = (SELECT rowid FROM source_files WHERE id = ?2)");
  if (!stmt) return fail(stmt.error());
  std::size_t without = 0;
  for (const auto& hit : hits) {
    stmt->reset();
    stmt->bind(1, *expr).bind(2, hit.hit.id);
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) ++without;
  }
  return without;
}

Result<SourceSearchPage> SearchStore::fuse_file_hits(SourceSearchPage page, std::string_view query,
                                                     std::vector<VectorHit> vector_hits, std::uint32_t limit,
                                                     std::uint32_t offset, std::string_view scope) {
  std::vector<SourceHit> files, others;
  for (auto& hit : page.hits) (hit.kind == "file" ? files : others).push_back(std::move(hit));
  if (scope == "chats") {
    // The widened page holds only chat hits: the caller's page of it.
    return cut_to_page(std::move(others), {}, limit, offset, "", page.total);
  }
  if (vector_hits.empty()) return cut_to_page(std::move(files), std::move(others), limit, offset, scope, page.total);

  // Fused score per file id, in first-seen order; each id keeps the first hit seen for it.
  const std::size_t fused_text = std::min<std::size_t>(files.size(), fused_text_hits);
  std::vector<std::pair<std::string, float>> scores;
  std::unordered_map<std::string, std::size_t> index;
  std::unordered_map<std::string, SourceHit> first_hit;
  auto add = [&](SourceHit& hit, std::size_t r) {
    auto [it, fresh] = index.emplace(hit.id, scores.size());
    if (fresh) scores.emplace_back(hit.id, 0.0f);
    scores[it->second].second += rank_score(r);
    first_hit.try_emplace(hit.id, std::move(hit));
  };
  for (std::size_t r = 0; r < fused_text; ++r) add(files[r], r);
  // A vector hit that full text ranks below the fused ones keeps its full-text hit all the same.
  std::unordered_map<std::string, std::size_t> text_rank;
  for (std::size_t r = fused_text; r < files.size(); ++r) text_rank.emplace(files[r].id, r);
  // The hits outside this page's candidates: the total counts those the typed words do not
  // find anywhere, so that it is the same for every page of the query.
  std::vector<VectorHit> outside;
  for (auto& vector_hit : vector_hits)
    if (!index.contains(vector_hit.hit.id) && !text_rank.contains(vector_hit.hit.id)) outside.push_back(vector_hit);
  auto vector_only = count_without_words(query, outside);
  if (!vector_only) return fail(vector_only.error());
  for (std::size_t r = 0; r < vector_hits.size(); ++r) {
    SourceHit& hit = vector_hits[r].hit;
    if (auto below = text_rank.find(hit.id); below != text_rank.end()) hit = files[below->second];
    add(hit, r);
  }
  std::stable_sort(scores.begin(), scores.end(), [](const auto& a, const auto& b) { return a.second > b.second; });

  std::vector<SourceHit> listed;
  listed.reserve(scores.size() + files.size() - fused_text);
  for (auto& [id, score] : scores) listed.push_back(std::move(first_hit.at(id)));
  for (std::size_t r = fused_text; r < files.size(); ++r)
    if (!index.contains(files[r].id)) listed.push_back(std::move(files[r]));
  const std::uint64_t total = std::uint64_t{page.total} + *vector_only;
  return cut_to_page(std::move(listed), std::move(others), limit, offset, scope,
                     static_cast<std::uint32_t>(std::min<std::uint64_t>(total, 0xFFFFFFFFu)));
}

}  // namespace quorel
