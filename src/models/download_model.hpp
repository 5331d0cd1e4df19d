// "download_model": a catalog model with its projector, shown as one progress. Blocks its task.
#pragma once
#include <string>

#include "app/controls.hpp"
#include "app/emitter.hpp"
#include "db/db.hpp"
#include "network/gate.hpp"
#include "util/error.hpp"

namespace quorel::models {

// Brings the offline gate in line with the settings first and fails with the offline message
// when it is set, even when both files are present. One call per model at a time: a second
// one fails with download_in_progress_text (kind busy) and touches nothing. Clears the cancel
// flag, sizes what is missing (a cancel is heard meanwhile), checks that all of it fits on the
// disk, then fetches it (each file must be a GGUF file) and stores the model. Answers the record as stored (an existing row with the same
// path keeps its id and creation time). Errors: "modèle catalogue inconnu", "téléchargement
// annulé" (kind cancelled), "espace disque insuffisant: ...", the engine's, the store's or the system's text. A failed or
// cancelled fresh download removes the row's files. A downloaded file's SHA-256 is stored as
// the record's checksum; a file found in place keeps the checksum stored for it while its size
// is unchanged, and has none otherwise.
Outcome<ModelRecord> download_catalog_model(Db& db, NetworkGate& gate, DownloadControl& control, Emitter& events,
                                            const std::string& catalog_id);

}  // namespace quorel::models
