// "delete_model" and "factory_reset". Each blocks its calling task.
#pragma once
#include <string>

#include "app/controls.hpp"
#include "db/db.hpp"
#include "runtime/runtime_state.hpp"
#include "util/result.hpp"

namespace quorel::models {

// Deletes the row, stops the server when it runs that file, removes the files, repoints the
// conversations and the default model to the newest remaining model. "modèle introuvable".
Status remove_model(Db& db, RuntimeState& runtime, const std::string& id);

// Cancels any download (the flag stays set), stops the server, deletes every model and
// attachment file and wipes the store. The server program stays installed.
Status factory_reset(Db& db, RuntimeState& runtime, DownloadControl& control);

}  // namespace quorel::models
