#include "sources/search.hpp"

#include <algorithm>
#include <format>
#include <limits>

#include "util/log.hpp"

namespace quorel::sources {
namespace {

constexpr std::uint32_t kStorePageMax = 50;

std::uint32_t saturating_sum(std::uint32_t a, std::uint32_t b) {
  return a > std::numeric_limits<std::uint32_t>::max() - b ? std::numeric_limits<std::uint32_t>::max() : a + b;
}

}  // namespace

std::uint32_t widened_size(std::uint32_t limit, std::uint32_t offset) {
  return std::clamp<std::uint32_t>(saturating_sum(limit, offset), 40, 80);
}

bool hybrid_fits(std::uint32_t limit, std::uint32_t offset) { return saturating_sum(limit, offset) <= kStorePageMax; }

Result<SourceSearchPage> search_sources(Emitter& events, Db& db, EmbedRuntime& embed, const NetworkGate& gate,
                                        DownloadControl& download, const SearchRequest& request) {
  const auto& [query, limit, offset, scope, project] = request;
  auto plain = [&] { return db.search_sources(query, limit, offset, scope, project); };
  if (scope == "chats") return plain();
  if (EmbedRuntime::is_model_present())
    (void)embed.ensure(events, db, gate, download, EmbedRuntime::Wait::skip_if_busy);
  if (!hybrid_fits(limit, offset) || !embed.ready() || !db.has_file_embeddings()) return plain();

  auto widened = db.search_sources(query, widened_size(limit, offset), 0, scope, project);
  if (!widened) return fail(widened.error());
  auto vector = embed.embed_query(query);
  if (!vector) {
    log::warn(std::format("embeddings: requête FTS seule ({})", vector.error()));
    return plain();
  }
  return db.merge_hybrid_file_hits(std::move(*widened), *vector, limit, offset, scope, project);
}

}  // namespace quorel::sources
