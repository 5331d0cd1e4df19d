/*
 * Finds files for a chat question by full text, and by vectors too when the runtime is ready and
 * the store has file embeddings. lookup_files starts with the indexing pass, then either returns
 * lookup_text_hits alone or fuses its candidates with the vector hits. A question that cannot be
 * embedded falls back to text, while store errors are returned.
 */
#include "sources/lookup.hpp"

#include <algorithm>
#include <format>
#include <unordered_set>

#include "embeddings/pass.hpp"
#include "util/log.hpp"

namespace quorel::sources {
namespace {

constexpr const char* kFiles = "files";

}  // namespace

Result<SourceSearchPage> lookup_text_hits(Db& db, const LookupRequest& request, std::uint32_t limit) {
  std::vector<std::string> words(request.words.begin(),
                                 request.words.begin() + std::min(request.words.size(), max_lookup_words));
  SourceSearchPage out;
  std::unordered_set<std::string> seen;
  // First come, first kept: an id already seen is skipped, so the order of the calls to take is
  // the ranking.
  auto take = [&](const SourceSearchPage& page) {
    for (const auto& hit : page.hits)
      if (out.hits.size() < limit && seen.insert(hit.id).second) out.hits.push_back(hit);
  };
  if (words.empty()) return out;
  std::string all;
  for (const auto& w : words) all += (all.empty() ? "" : " ") + w;
  auto every = db.search_sources(all, limit, 0, kFiles, request.project_id);
  if (!every) return fail(every.error());
  take(*every);
  if (words.size() > 1 && out.hits.size() < limit) {
    // Then word by word, the rarer first: a rare word says more about what is asked.
    std::vector<SourceSearchPage> each;
    for (const auto& w : words) {
      auto page = db.search_sources(w, limit, 0, kFiles, request.project_id);
      if (!page) return fail(page.error());
      each.push_back(std::move(*page));
    }
    // Stable, so words with equal totals keep the request's order: totals 40, 3, 3 are taken as 3,
    // 3, 40.
    std::ranges::stable_sort(each, {}, &SourceSearchPage::total);
    for (const auto& page : each) take(page);
  }
  // Counts the hits kept, since the per-word totals may count one file several times.
  out.total = static_cast<std::uint32_t>(out.hits.size());
  return out;
}

Result<SourceSearchPage> lookup_files(Emitter& events, Db& db, EmbedRuntime& embed, const NetworkGate& gate,
                                      DownloadControl& download, const LookupRequest& request) {
  // The pass's result is dropped: a busy or failed pass does not fail the lookup, which goes on
  // with what is ready.
  if (EmbedRuntime::is_model_present())
    (void)embeddings::ensure_and_index(events, db, embed, gate, download, EmbedRuntime::Wait::skip_if_busy);
  if (!embed.ready() || !db.has_file_embeddings()) return lookup_text_hits(db, request, request.limit);
  auto candidates = lookup_text_hits(db, request, SearchStore::hybrid_file_candidates(request.limit, 0));
  if (!candidates) return fail(candidates.error());
  auto vector = embed.embed_query(request.question);
  if (!vector) {
    log::warn(std::format("embeddings: requête FTS seule ({})", vector.error()));
    return lookup_text_hits(db, request, request.limit);
  }
  auto vector_hits = db.vector_file_hits(*vector, SearchStore::fused_vector_hits, request.project_id);
  if (!vector_hits) return fail(vector_hits.error());
  return db.fuse_file_hits(std::move(*candidates), request.question, std::move(*vector_hits), request.limit, 0, kFiles);
}

}  // namespace quorel::sources
