/*
 * Answers a source search from the store's full text, alone or fused with vector hits, and keeps
 * the pages of one query consistent. search_sources asks SearchPaging for what an earlier page
 * fixed; at offset 0 or on a miss it calls fix_vector_hits and remembers the outcome. The mutex is
 * held only inside recall and remember, so the embedding work never blocks another search's
 * lookup.
 */
#include "sources/search.hpp"

#include <format>

#include "embeddings/pass.hpp"
#include "util/log.hpp"

namespace quorel::sources {
namespace {

constexpr auto kKeptFor = std::chrono::minutes(10);
constexpr std::size_t kKeptQueries = 8;

// Limit and offset are left out on purpose: further pages differ in offset and must still match.
bool same_query(const SearchRequest& request, const std::string& query, const std::string& scope,
                const std::optional<std::string>& project_id) {
  return request.query == query && request.scope == scope && request.project_id == project_id;
}

// The first page's look at the embeddings: one pass, then the query's vector hits when the
// server is ready and some chunk has a vector.
Result<SearchPaging::Fixed> fix_vector_hits(Emitter& events, Db& db, EmbedRuntime& embed, const NetworkGate& gate,
                                            DownloadControl& download, const SearchRequest& request) {
  if (EmbedRuntime::is_model_present())
    (void)embeddings::ensure_and_index(events, db, embed, gate, download, EmbedRuntime::Wait::skip_if_busy);
  // An empty Fixed means full text only. It is an answer, not a failure, and is remembered like
  // any other.
  if (!embed.ready() || !db.has_file_embeddings()) return SearchPaging::Fixed{};
  auto vector = embed.embed_query(request.query);
  if (!vector) {
    // A query that cannot be embedded falls back to full text, whereas a store error below fails
    // the search.
    log::warn(std::format("embeddings: requête FTS seule ({})", vector.error()));
    return SearchPaging::Fixed{};
  }
  auto hits = db.vector_file_hits(*vector, SearchStore::fused_vector_hits, request.project_id);
  if (!hits) return fail(hits.error());
  return SearchPaging::Fixed{.hybrid = true, .vector_hits = std::move(*hits)};
}

}  // namespace

// Callers must hold the mutex. Old entries go first, then the count is cut from the back, where
// the least recently used sit: a ninth query pushes out the one unused longest.
void SearchPaging::drop_stale(std::chrono::steady_clock::time_point now) {
  std::erase_if(entries_, [&](const Entry& e) { return now - e.used > kKeptFor; });
  while (entries_.size() > kKeptQueries) entries_.pop_back();
}

std::optional<SearchPaging::Fixed> SearchPaging::recall(const SearchRequest& request) {
  std::lock_guard lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  drop_stale(now);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (!same_query(request, it->query, it->scope, it->project_id)) continue;
    it->used = now;
    // Moves the node to the front without copying it, which keeps the list in order of use.
    entries_.splice(entries_.begin(), entries_, it);
    return entries_.front().fixed;
  }
  return std::nullopt;
}

void SearchPaging::remember(const SearchRequest& request, Fixed fixed) {
  std::lock_guard lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  // Replaces an earlier entry for the same query, so recall finds at most one match.
  std::erase_if(entries_, [&](const Entry& e) { return same_query(request, e.query, e.scope, e.project_id); });
  entries_.push_front(Entry{request.query, request.scope, request.project_id, now, std::move(fixed)});
  drop_stale(now);
}

Result<SourceSearchPage> search_sources(Emitter& events, Db& db, EmbedRuntime& embed, const NetworkGate& gate,
                                        DownloadControl& download, SearchPaging& paging,
                                        const SearchRequest& request) {
  const auto& [query, limit, offset, scope, project] = request;
  auto plain = [&] { return db.search_sources(query, limit, offset, scope, project); };
  if (scope == "chats") return plain();
  std::optional<SearchPaging::Fixed> fixed;
  if (offset > 0) fixed = paging.recall(request);
  if (!fixed) {
    auto first = fix_vector_hits(events, db, embed, gate, download, request);
    if (!first) return fail(first.error());
    fixed = std::move(*first);
    // Stores a copy, since the hits are moved out of `fixed` below. A plain outcome is kept too,
    // so later pages stay plain even if the server becomes ready meanwhile.
    paging.remember(request, *fixed);
  }
  if (!fixed->hybrid) return plain();
  auto candidates = db.search_file_candidates(query, limit, offset, scope, project);
  if (!candidates) return fail(candidates.error());
  return db.fuse_file_hits(std::move(*candidates), query, std::move(fixed->vector_hits), limit, offset, scope);
}

}  // namespace quorel::sources
