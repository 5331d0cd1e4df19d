// The source search: the store's full-text page, fused with vector hits of the files when the
// embedding server is ready and some file chunk has a vector (every page of a query cut from
// one fused list, see SearchStore::merge_hybrid_file_hits). Blocks the calling task.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "app/controls.hpp"
#include "app/emitter.hpp"
#include "db/db.hpp"
#include "embeddings/embed_runtime.hpp"
#include "network/gate.hpp"

namespace quorel::sources {

struct SearchRequest {
  std::string query;
  std::uint32_t limit = 20;
  std::uint32_t offset = 0;
  std::string scope = "all";
  std::optional<std::string> project_id;  // trimmed; blank is none
};

// Scope "chats" never touches the embedding server. Otherwise, when the model file is there,
// the model and server are made sure of, and one embedding pass runs, first (skipped while another call holds its gate; its failure is dropped).
Result<SourceSearchPage> search_sources(Emitter& events, Db& db, EmbedRuntime& embed, const NetworkGate& gate,
                                        DownloadControl& download, const SearchRequest& request);

}  // namespace quorel::sources
