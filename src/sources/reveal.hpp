// Showing an indexed file or folder in the file manager, only inside a root of any scope.
// Blocks the caller for the store read and, on Linux, the D-Bus call.
#pragma once
#include <string_view>

#include "db/db.hpp"

namespace quorel::sources {

// Errors: "chemin invalide", "chemin introuvable", "accès non autorisé",
// "chemin hors dossiers autorisés", the store's text or the system's.
Status reveal_path(Db& db, std::string_view path);

}  // namespace quorel::sources
