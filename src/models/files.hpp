// File removal shared by the model commands. Errors carry the system's own text.
#pragma once
#include <filesystem>
#include <string>

#include "util/result.hpp"

namespace quorel::models {

// Deletes the model file, its ".partial", and, for a catalog model, its projector and the
// projector's ".partial" (those two quietly). Projectors found only by name search stay.
// Errors: "impossible de supprimer le fichier modèle: {}",
// "impossible de supprimer le téléchargement partiel: {}".
Status remove_model_files(const std::string& path);

// Empties a folder, keeping the folder itself; a folder that cannot be read is already empty.
// The first failure ends the call: "impossible de vider {}: {}" (a sub-folder) or
// "impossible de supprimer {}: {}", with the entry's path and the system's text.
Status clear_dir_contents(const std::filesystem::path& folder);

}  // namespace quorel::models
