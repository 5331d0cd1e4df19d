// Vector hits over embedded chunks and their reciprocal-rank fusion with a full-text page.
#include "db/vectors.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <format>

#include "db/lock.hpp"
#include "db/rows.hpp"
#include "db/words.hpp"

namespace quorel {
namespace db {

bool unpack_f32_into(std::string_view bytes, std::vector<float>& out) {
  if (bytes.empty() || bytes.size() % 4 != 0) return false;
  out.resize(bytes.size() / 4);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out.data(), bytes.data(), bytes.size());
  } else {
    for (std::size_t i = 0; i < out.size(); ++i) {
      std::uint32_t v = 0;
      for (int b = 3; b >= 0; --b) v = (v << 8) | static_cast<unsigned char>(bytes[i * 4 + b]);
      out[i] = std::bit_cast<float>(v);
    }
  }
  return true;
}

std::optional<std::vector<float>> unpack_f32(std::string_view bytes) {
  std::vector<float> out;
  if (!unpack_f32_into(bytes, out)) return std::nullopt;
  return out;
}

}  // namespace db

namespace {

constexpr float kMinSimilarity = 0.25f;

// Cosine similarity in one pass with three running sums; NaN when unusable.
float cosine(const std::vector<float>& q, const std::vector<float>& v) {
  float dot = 0, qq = 0, vv = 0;
  for (std::size_t i = 0; i < q.size(); ++i) {
    dot += q[i] * v[i];
    qq += q[i] * q[i];
    vv += v[i] * v[i];
  }
  if (qq == 0 || vv == 0) return std::nanf("");
  return dot / (std::sqrt(qq) * std::sqrt(vv));
}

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
  std::string roots = project_id
                          ? "s.root_id IN (SELECT id FROM source_roots WHERE COALESCE(scope, 'global') = 'global' "
                            "UNION SELECT root_id FROM project_source_roots WHERE project_id = ?1)"
                          : "s.root_id IN (SELECT id FROM source_roots WHERE COALESCE(scope, 'global') = 'global')";
  QUOREL_DB_LOCK(lock);
  auto stmt = db::Stmt::prepare(lock.conn(), std::format("SELECT c.ref_id, c.text, c.embedding, s.name, s.path "
                                                         "FROM source_chunks c JOIN source_files s ON s.id = c.ref_id "
                                                         "WHERE c.kind = 'file' AND c.embedding IS NOT NULL AND ({}) "
                                                         "LIMIT 8000",
                                                         roots));
  if (!stmt) return fail(stmt.error());
  if (project_id) stmt->bind(1, *project_id);

  std::vector<VectorHit> hits;
  std::unordered_map<std::string, std::size_t> by_file;
  std::vector<float> vec;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    if (!db::unpack_f32_into(stmt->blob(2), vec)) continue;
    if (query.empty() || vec.size() != query.size()) continue;
    float sim = cosine(query, vec);
    // A non-finite similarity is never a hit, and never reaches the sort.
    if (!std::isfinite(sim) || sim < kMinSimilarity) continue;
    std::string file_id = stmt->text(0);
    auto found = by_file.find(file_id);
    if (found != by_file.end()) {
      VectorHit& best = hits[found->second];
      if (sim > best.similarity) {
        best.similarity = sim;
        if (!best.hit.path || !db::is_image_path(*best.hit.path)) best.hit.snippet = clip_snippet(stmt->view(1));
      }
      continue;
    }
    std::string path = stmt->text(4);
    std::string snippet = db::is_image_path(path) ? "Image - recherche par nom de fichier" : clip_snippet(stmt->view(1));
    by_file.emplace(file_id, hits.size());
    hits.push_back(VectorHit{SourceHit{"file", std::move(file_id), std::nullopt, std::nullopt, stmt->text(3),
                                       std::move(snippet), std::move(path)},
                             sim});
  }
  std::stable_sort(hits.begin(), hits.end(),
                   [](const VectorHit& a, const VectorHit& b) { return a.similarity > b.similarity; });
  if (hits.size() > limit) hits.resize(limit);
  return hits;
}

Result<SourceSearchPage> SearchStore::merge_hybrid_file_hits(SourceSearchPage page, const std::vector<float>& query,
                                                    std::uint32_t limit, std::uint32_t offset, std::string_view scope,
                                                    std::optional<std::string> project_id) {
  std::vector<SourceHit> files, others;
  for (auto& hit : page.hits) (hit.kind == "file" ? files : others).push_back(std::move(hit));
  if (scope == "chats") {
    // The widened page holds only chat hits: the caller's page of it.
    return cut_to_page(std::move(others), {}, limit, offset, "", page.total);
  }
  if (!self().has_file_embeddings()) return cut_to_page(std::move(files), std::move(others), limit, offset, scope, page.total);
  auto vector_hits = vector_file_hits(query, fused_vector_hits, std::move(project_id));
  if (!vector_hits) return fail(vector_hits.error());
  if (vector_hits->empty()) return cut_to_page(std::move(files), std::move(others), limit, offset, scope, page.total);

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
  std::uint32_t vector_only = 0;
  for (std::size_t r = 0; r < vector_hits->size(); ++r) {
    SourceHit& hit = (*vector_hits)[r].hit;
    if (auto below = text_rank.find(hit.id); below != text_rank.end()) hit = files[below->second];
    else if (!index.contains(hit.id)) ++vector_only;
    add(hit, r);
  }
  std::stable_sort(scores.begin(), scores.end(), [](const auto& a, const auto& b) { return a.second > b.second; });

  std::vector<SourceHit> listed;
  listed.reserve(scores.size() + files.size() - fused_text);
  for (auto& [id, score] : scores) listed.push_back(std::move(first_hit.at(id)));
  for (std::size_t r = fused_text; r < files.size(); ++r)
    if (!index.contains(files[r].id)) listed.push_back(std::move(files[r]));
  return cut_to_page(std::move(listed), std::move(others), limit, offset, scope, page.total + vector_only);
}

}  // namespace quorel
