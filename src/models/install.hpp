// The model commands' work: download a catalog model with its projector (one progress for
// both), delete a model, and the factory reset. Each blocks its calling task.
#pragma once
#include <memory>
#include <string>

#include "app/app.hpp"
#include "app/controls.hpp"
#include "db/db.hpp"
#include "runtime/state.hpp"
#include "util/result.hpp"

namespace quorel::models {

// Brings the registered offline gate in line with the settings first and fails with the
// offline message when it is set, even when both files are present. Clears the cancel flag, then
// fetches what is missing and stores the model. Answers the record as stored (an existing
// row with the same path keeps its id and creation time). Errors: "modèle catalogue inconnu",
// "téléchargement annulé", the engine's, the store's or the system's text. A failed or
// cancelled fresh download removes the row's files.
Result<ModelRecord> download_catalog_model(App app, Db& db, std::shared_ptr<DownloadControl> control,
                                           const std::string& catalog_id);

// Deletes the row, stops the server when it runs that file, removes the files, repoints the
// conversations and the default model to the newest remaining model. "modèle introuvable".
Status remove_model(Db& db, RuntimeState& runtime, const std::string& id);

// Cancels any download (the flag stays set), stops the server, deletes every model and
// attachment file and wipes the store. The server program stays installed.
Status factory_reset(Db& db, RuntimeState& runtime, DownloadControl& control);

}  // namespace quorel::models
