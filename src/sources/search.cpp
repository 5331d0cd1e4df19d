#include "sources/search.hpp"

#include <format>

#include "embeddings/pass.hpp"
#include "util/log.hpp"

namespace quorel::sources {

Result<SourceSearchPage> search_sources(Emitter& events, Db& db, EmbedRuntime& embed, const NetworkGate& gate,
                                        DownloadControl& download, const SearchRequest& request) {
  const auto& [query, limit, offset, scope, project] = request;
  auto plain = [&] { return db.search_sources(query, limit, offset, scope, project); };
  if (scope == "chats") return plain();
  if (EmbedRuntime::is_model_present())
    (void)embeddings::ensure_and_index(events, db, embed, gate, download, EmbedRuntime::Wait::skip_if_busy);
  if (!embed.ready() || !db.has_file_embeddings()) return plain();

  auto candidates = db.search_file_candidates(query, limit, offset, scope, project);
  if (!candidates) return fail(candidates.error());
  auto vector = embed.embed_query(query);
  if (!vector) {
    log::warn(std::format("embeddings: requête FTS seule ({})", vector.error()));
    return plain();
  }
  return db.merge_hybrid_file_hits(std::move(*candidates), *vector, limit, offset, scope, project);
}

}  // namespace quorel::sources
