// The source search: the store's full-text page, fused with vector hits of the files when the
// embedding server is ready and some file chunk has a vector. Blocks the calling task.
#pragma once
#include <chrono>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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

// What the first page of a query fixed for its further pages: whether they fuse vector hits,
// and which. Each search runs an embedding pass first, so without this every "Show more" would
// be cut from another fused list: files would move between pages, show twice or never, and the
// total would change. A query's first page (offset 0) fixes them anew; a further page finds
// them here by its query, scope and project. Kept for 10 minutes after their last use, at
// most 8 queries. Any thread.
class SearchPaging {
 public:
  struct Fixed {
    bool hybrid = false;
    std::vector<VectorHit> vector_hits;
  };
  std::optional<Fixed> recall(const SearchRequest& request);
  void remember(const SearchRequest& request, Fixed fixed);

 private:
  struct Entry {
    std::string query, scope;
    std::optional<std::string> project_id;
    std::chrono::steady_clock::time_point used;
    Fixed fixed;
  };
  void drop_stale(std::chrono::steady_clock::time_point now);

  std::mutex mutex_;
  std::list<Entry> entries_;  // most recently used first
};

// Scope "chats" never touches the embedding server. Otherwise a first page (or a page whose
// query is no longer kept) makes sure of the model and server and runs one embedding pass when
// the model file is there (skipped while another
// call holds its gate; its failure is dropped), then fixes the vector hits in `paging`;
// further pages reuse them and ask the embedding server nothing.
Result<SourceSearchPage> search_sources(Emitter& events, Db& db, EmbedRuntime& embed, const NetworkGate& gate,
                                        DownloadControl& download, SearchPaging& paging,
                                        const SearchRequest& request);

}  // namespace quorel::sources
