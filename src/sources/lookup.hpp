// The file search of a chat lookup: a question in the user's words. Its full-text side asks for
// the words that carry its meaning (the page drops the others), any of them: the files that
// hold every word first, then those that hold the rarer ones; its vector side embeds the whole
// question. Files only, one page from the top. Blocks the calling task.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/controls.hpp"
#include "app/emitter.hpp"
#include "db/db.hpp"
#include "embeddings/embed_runtime.hpp"
#include "network/gate.hpp"

namespace quorel::sources {

struct LookupRequest {
  std::string question;
  std::vector<std::string> words;
  std::uint32_t limit = 8;
  std::optional<std::string> project_id;
};

// Words looked for at most; the page sends fewer.
inline constexpr std::size_t max_lookup_words = 8;

// The full-text side alone: at most `limit` file hits, each once.
Result<SourceSearchPage> lookup_text_hits(Db& db, const LookupRequest& request, std::uint32_t limit);

// As the source search: the model and server made sure of first when the model is there, and
// vector hits fused once some chunk has a vector; without them the full-text side alone.
Result<SourceSearchPage> lookup_files(Emitter& events, Db& db, EmbedRuntime& embed, const NetworkGate& gate,
                                      DownloadControl& download, const LookupRequest& request);

}  // namespace quorel::sources
