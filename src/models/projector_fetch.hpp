// Fetches the vision projector of a catalog model next to its file when it is missing.
#pragma once
#include <memory>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "app/controls.hpp"
#include "runtime/download.hpp"
#include "util/result.hpp"

namespace quorel::models {

// True when a projector was downloaded; false when one is already there or the model has none
// in the catalog. Blocking (download events as "model:download", kind "mmproj:{file name}").
// Errors: "dossier modèle invalide", or the download's text ("téléchargement annulé", the
// offline message, ...).
Result<bool> ensure_mmproj_scaled(const std::string& model_path, App app, std::shared_ptr<DownloadControl> control,
                                  std::optional<runtime::DownloadScale> scale);

}  // namespace quorel::models
