// The gate every user-chosen file passes before it is read: the canonical path of a regular
// file that lies in none of the system's or the user's secret places. Touches only the file
// system; safe from any thread.
#pragma once
#include <filesystem>
#include <string>

#include "util/result.hpp"

namespace quorel::attachments {

// Errors: "chemin invalide" (empty, or holding NUL), "fichier introuvable" (does not resolve,
// or not a regular file), "accès fichier non autorisé" (a blocked folder anywhere in the
// resolved path, letter case ignored, or the kernel's pseudo file systems at its start).
// Later steps work on the answer, so a link is judged by its target.
Result<std::filesystem::path> resolve_user_file(const std::string& path);

}  // namespace quorel::attachments
