// The vision projector of a model: which file it is, where it lies, and fetching it beside a
// catalog model. A catalog model has exactly its row's projector next to it (no name search);
// any other model takes the first file of its folder, in listing order, whose ASCII-lower-cased
// name contains "mmproj" and ends in ".gguf".
#pragma once
#include <optional>
#include <string>

#include "download/download.hpp"
#include "util/error.hpp"

namespace quorel::models {

struct MmprojSpec {
  std::string filename;
  std::string url;
};

// The projector of the first catalog row whose filename equals the path's last component
// exactly (case-sensitive); none for any other file.
std::optional<MmprojSpec> mmproj_spec_for_model_path(const std::string& model_path);

// The projector lying beside a model file. Touches only the file system; never fails (none
// when nothing fits).
std::optional<std::string> find_mmproj(const std::string& model_path);

// Only a model lying directly in the models folder gets a projector fetched beside it: the
// path comes from the page, and a download must never land in an arbitrary folder.
bool projector_may_be_fetched(const std::string& model_path);

// True when a projector was downloaded; false when one is already there or the model has none
// in the catalog. Blocking (progress with the kind "mmproj:{file name}").
// Errors: "dossier modèle invalide", or the download's ("téléchargement annulé", the offline
// message, ...), with their kind.
Outcome<bool> ensure_mmproj_scaled(const std::string& model_path, const download::DownloadContext& ctx,
                                   std::optional<download::DownloadScale> scale);

}  // namespace quorel::models
