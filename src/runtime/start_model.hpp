// "runtime_start": the vision projector first (downloaded only into the models folder), then
// the start under the gate, then `default_model_path`. Blocks its task.
// Errors: "chemin de modèle invalide: {}", "modèle introuvable: {}", the offline message
// (a catalog projector would have to be fetched), the download's, the settings', the start's
// and the store's texts.
#pragma once
#include <string>

#include "app/app.hpp"
#include "runtime/opts.hpp"
#include "util/result.hpp"

namespace quorel::runtime {

Result<RuntimeStatus> start_model(App app, const std::string& model_path);

// Only a model lying directly in the models folder gets a projector fetched beside it: the
// path comes from the page, and a download must never land in an arbitrary folder.
bool projector_may_be_fetched(const std::string& model_path);

}  // namespace quorel::runtime
