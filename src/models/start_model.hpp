// "runtime_start": the vision projector first (downloaded only into the models folder, and
// only online: offline the model starts without it, for text), then the start under the gate
// with that projector, then `default_model_path`. Blocks its task. A catalog projector the
// server refuses to load is removed, so the next start fetches it.
// Errors: "chemin de modèle invalide: {}", "modèle introuvable: {}", the download's, the
// settings', the start's and the store's texts, with their kind.
#pragma once
#include <string>

#include "app/controls.hpp"
#include "app/emitter.hpp"
#include "db/db.hpp"
#include "network/gate.hpp"
#include "runtime/opts.hpp"
#include "runtime/runtime_state.hpp"
#include "util/error.hpp"

namespace quorel::models {

Outcome<RuntimeStatus> start_model(RuntimeState& runtime, Db& db, DownloadControl& control, NetworkGate& gate,
                                   Emitter& events, const std::string& model_path);

}  // namespace quorel::models
