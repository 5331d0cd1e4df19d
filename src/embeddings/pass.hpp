// The bounded embedding pass: chunk up to 80 files without chunks, then embed up to 200
// pending chunks (oldest first) in batches of 16. A batch the server refuses as too large is
// retried text by text; a text still refused is remembered by the embedding runtime and left
// out of every later pass until its text changes or the process restarts, so it neither
// blocks the others nor costs each search a request. A batch the server lost (it died or timed
// out) ends the pass and its texts go alone from then on; one lost twice is left out like a
// refused one. Any other failure (a burst of error answers) ends the pass and leaves the
// chunks to the next. Runs on the calling task; store calls are short.
#pragma once
#include "app/controls.hpp"
#include "app/emitter.hpp"
#include "db/db.hpp"
#include "embeddings/embed_runtime.hpp"
#include "network/gate.hpp"

namespace quorel::embeddings {

inline constexpr std::uint32_t files_per_pass = 80;
inline constexpr std::uint32_t chunks_per_pass = 200;
inline constexpr std::size_t chunks_per_batch = 16;

// Fails with the store's text, or the request's when the server cannot be reached.
Status index_pending_chunks(Db& db, EmbedRuntime& embed);

// The model and a ready server (EmbedRuntime::prepare), then one pass; one pass runs at a
// time. With Wait::skip_if_busy (a search) it answers at once, with success, while another
// call starts the server or runs a pass.
Status ensure_and_index(Emitter& events, Db& db, EmbedRuntime& embed, const NetworkGate& gate,
                        DownloadControl& download, EmbedRuntime::Wait wait = EmbedRuntime::Wait::for_gate);

// After a successful scan: nothing when offline without the model (said once in the log);
// otherwise ensure_and_index (which may fetch the model and start the server). Failures are
// only logged.
void maybe_index_after_scan(Emitter& events, Db& db, EmbedRuntime& embed, const NetworkGate& gate,
                            DownloadControl& download);

inline constexpr const char* model_missing_text = "modèle d’embeddings absent";

// The download the user asks for: fetches the model (the offline message while offline), then
// runs what a scan runs after it. Fails only when the model is still missing; a failure of
// the server or the pass is logged.
Status fetch_model_then_index(Emitter& events, Db& db, EmbedRuntime& embed, const NetworkGate& gate,
                              DownloadControl& download);

}  // namespace quorel::embeddings
