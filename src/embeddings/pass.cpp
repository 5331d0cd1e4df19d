#include "embeddings/pass.hpp"

#include <format>

#include "embeddings/chunks.hpp"
#include "util/log.hpp"

namespace quorel::embeddings {
namespace {

Status store_vectors(Db& db, const std::vector<SourceChunkPending>& chunks, std::size_t from, const Vectors& vectors) {
  for (std::size_t i = 0; i < vectors.size() && from + i < chunks.size(); ++i) {
    const auto& v = vectors[i];
    if (auto s = db.set_chunk_embedding(chunks[from + i].id, packing_f32(v), static_cast<std::int64_t>(v.size())); !s)
      return s;
  }
  return {};
}

// A refused batch, text by text: what the server takes is stored, what it refuses is not sent
// again while this process runs. A server that cannot be reached ends the pass.
Status embed_one_by_one(Db& db, EmbedRuntime& embed, const std::vector<SourceChunkPending>& chunks, std::size_t from,
                        std::size_t n) {
  for (std::size_t i = from; i < from + n; ++i) {
    auto one = embed.embed_documents({chunks[i].text});
    if (one) {
      if (auto s = store_vectors(db, chunks, i, *one); !s) return s;
      continue;
    }
    if (!one.error().refused) return fail(one.error().text);
    log::warn(std::format("embeddings: extrait ignoré ({})", one.error().text));
    embed.remember_refused(content_hash(chunks[i].text));
  }
  return {};
}

}  // namespace

Status index_pending_chunks(Db& db, EmbedRuntime& embed) {
  auto files = db.list_files_missing_chunks(files_per_pass);
  if (!files) return fail(files.error());
  for (const auto& [id, content] : *files) (void)prepare_file_chunks(db, id, content);

  auto pending = db.list_chunks_missing_embedding(chunks_per_pass, embed.refused_hashes());
  if (!pending) return fail(pending.error());
  for (std::size_t from = 0; from < pending->size(); from += chunks_per_batch) {
    const std::size_t n = std::min(chunks_per_batch, pending->size() - from);
    std::vector<std::string> texts;
    for (std::size_t i = from; i < from + n; ++i) texts.push_back((*pending)[i].text);
    auto vectors = embed.embed_documents(texts);
    if (!vectors) {
      if (!vectors.error().refused) return fail(vectors.error().text);
      if (auto s = embed_one_by_one(db, embed, *pending, from, n); !s) return s;
      continue;
    }
    if (auto s = store_vectors(db, *pending, from, *vectors); !s) return s;
  }
  return {};
}

void maybe_index_after_scan(Emitter& events, Db& db, EmbedRuntime& embed, const NetworkGate& gate,
                            DownloadControl& download) {
  if (gate.offline.load() && !EmbedRuntime::is_model_present()) return;
  if (auto s = embed.ensure(events, db, gate, download); !s)
    log::warn(std::format("embeddings: indexation reportée ({})", s.error()));
}

}  // namespace quorel::embeddings
