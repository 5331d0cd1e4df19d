/*
 * Splits files that have no chunks yet, then has the pending chunks embedded and stores their
 * vectors. ensure_and_index readies the server, takes the pass turn and calls
 * index_pending_chunks, which feeds batches to Sender. The first failing Status travels back up
 * unchanged and ends the pass. The scan and the user's download both enter through
 * ensure_and_index, but differ in what they do with its failure.
 */
#include "embeddings/pass.hpp"

#include <atomic>
#include <format>

#include "embeddings/chunks.hpp"
#include "util/log.hpp"

namespace quorel::embeddings {
namespace {

// One request's worth of pending chunks: what the server answers is stored; a too-large
// refusal is narrowed down text by text and remembered; a text the server lost is noted, so
// that it goes alone next time. Any other failure ends the pass: a later one tries again.
class Sender {
 public:
  Sender(Db& db, EmbedRuntime& embed) : db_(db), embed_(embed) {}

  Status send(const std::vector<const SourceChunkPending*>& chunks) {
    if (chunks.empty()) return {};
    std::vector<std::string> texts;
    for (const auto* chunk : chunks) texts.push_back(chunk->text);
    auto vectors = embed_.embed_documents(texts);
    if (vectors) {
      // Vector i belongs to chunk i. The double bound covers a short answer: 14 vectors for 16
      // chunks leave the last two unstored.
      for (std::size_t i = 0; i < chunks.size() && i < vectors->size(); ++i) {
        const auto& v = (*vectors)[i];
        if (auto s = db_.set_chunk_embedding(chunks[i]->id, packing_f32(v), static_cast<std::int64_t>(v.size())); !s)
          return s;
        // Comes after the store succeeded, so a failed write keeps the lost note.
        embed_.forget_lost(content_hash(chunks[i]->text));
      }
      return {};
    }
    const EmbedFailure& failure = vectors.error();
    if (failure.fault == EmbedFault::too_large) {
      // Cannot recurse further: send_each passes single chunks, so a second refusal falls through
      // to the lines below. Those answer success, which lets the loop go on with the next text.
      if (chunks.size() > 1) return send_each(chunks);
      log::warn(std::format("embeddings: extrait ignoré ({})", failure.text));
      embed_.remember_refused(content_hash(chunks[0]->text));
      return {};
    }
    if (failure.fault == EmbedFault::lost)
      for (const auto* chunk : chunks) embed_.remember_lost(content_hash(chunk->text));
    return fail(failure.text);
  }

 private:
  Status send_each(const std::vector<const SourceChunkPending*>& chunks) {
    for (const auto* chunk : chunks)
      if (auto s = send({chunk}); !s) return s;
    return {};
  }

  Db& db_;
  EmbedRuntime& embed_;
};

}  // namespace

Status index_pending_chunks(Db& db, EmbedRuntime& embed) {
  auto files = db.list_files_missing_chunks(files_per_pass);
  if (!files) return fail(files.error());
  // The result is dropped so that one file that cannot be chunked does not stop the others.
  for (const auto& [id, content] : *files) (void)prepare_file_chunks(db, id, content);

  // Queried after the chunking above, so that chunks made in this pass can be picked up by it.
  auto pending = db.list_chunks_missing_embedding(chunks_per_pass, embed.set_aside_hashes());
  if (!pending) return fail(pending.error());
  Sender sender(db, embed);
  std::vector<const SourceChunkPending*> batch;
  for (const auto& chunk : *pending) {
    // A lost text goes out at once, ahead of the batch being filled, which stays as it is.
    if (embed.is_lost(content_hash(chunk.text))) {
      if (auto s = sender.send({&chunk}); !s) return s;
      continue;
    }
    batch.push_back(&chunk);
    if (batch.size() < chunks_per_batch) continue;
    if (auto s = sender.send(batch); !s) return s;
    batch.clear();
  }
  // Sends the remainder: 40 chunks, none lost, go as 16, 16 and 8. An empty batch is a success
  // without a request.
  return sender.send(batch);
}

Status ensure_and_index(Emitter& events, Db& db, EmbedRuntime& embed, const NetworkGate& gate,
                        DownloadControl& download, EmbedRuntime::Wait wait) {
  auto ready = embed.prepare(events, gate, download, wait);
  if (!ready) return fail(ready.error());
  if (!*ready) return {};
  // Held until this function returns, so it covers the whole pass.
  auto turn = embed.pass_turn(wait);
  if (!turn.owns_lock()) return {};
  return index_pending_chunks(db, embed);
}

namespace {

void log_postponed(const Status& indexed) {
  if (!indexed) log::warn(std::format("embeddings: indexation reportée ({})", indexed.error()));
}

}  // namespace

void maybe_index_after_scan(Emitter& events, Db& db, EmbedRuntime& embed, const NetworkGate& gate,
                            DownloadControl& download) {
  if (gate.offline.load() && !EmbedRuntime::is_model_present()) {
    // Said once a run: the page tells the user on the sources screen.
    static std::atomic<bool> told{false};
    if (!told.exchange(true)) log::info("embeddings: modèle absent hors ligne, recherche par le sens en attente");
    return;
  }
  log_postponed(ensure_and_index(events, db, embed, gate, download));
}

Status fetch_model_then_index(Emitter& events, Db& db, EmbedRuntime& embed, const NetworkGate& gate,
                              DownloadControl& download) {
  auto indexed = ensure_and_index(events, db, embed, gate, download);
  // The model's presence decides the answer: if it is absent, even a success becomes
  // model_missing_text.
  if (!EmbedRuntime::is_model_present()) return indexed ? Status(fail(model_missing_text)) : indexed;
  log_postponed(indexed);
  return {};
}

}  // namespace quorel::embeddings
