/*
 * Shows a path in the file manager once it exists, lies outside the denied locations and falls
 * inside a stored root, tested in that order. Both sides are canonical before is_under compares
 * them, so links and ".." cannot make an outside path look inside.
 */
#include "sources/reveal.hpp"

#include "platform/reveal.hpp"
#include "sources/blocked_path.hpp"

namespace quorel::sources {

Status reveal_path(Db& db, std::string_view raw) {
  namespace fs = std::filesystem;
  auto given = path_as_given(raw);
  if (!given) return fail("chemin invalide");
  std::error_code ec;
  const fs::path canonical = fs::canonical(*given, ec);
  if (ec) return fail("chemin introuvable");
  if (blocked_path(canonical)) return fail("accès non autorisé");
  auto roots = db.list_all_source_roots();
  if (!roots) return fail(roots.error());
  bool allowed = false;
  for (const auto& root : *roots) {
    fs::path folder = fs::canonical(fs::path(root.path), ec);
    // A root whose folder is gone is passed over, so it cannot refuse a path that another root
    // holds.
    if (ec) continue;
    if (is_under(canonical, folder)) {
      allowed = true;
      break;
    }
  }
  if (!allowed) return fail("chemin hors dossiers autorisés");
  const fs::file_status status = fs::status(canonical, ec);
  if (fs::is_directory(status)) return platform::reveal_in_file_manager(canonical, true);
  if (fs::is_regular_file(status)) return platform::reveal_in_file_manager(canonical, false);
  return fail("chemin introuvable");
}

}  // namespace quorel::sources
