/*
 * Removes files from disk, either one model with its side files or the entries of a folder. A
 * model goes first, then its partial download, then the projector the catalog names for it and
 * that projector's partial. A failure on the first two ends the call, while failures on the
 * projector are dropped.
 */
#include "models/files.hpp"

#include <format>

#include "models/projector.hpp"
#include "download/partial_path.hpp"

namespace quorel::models {
namespace fs = std::filesystem;

namespace {

// Deletes a file (not following a last symbolic link); an absent file is fine.
std::error_code delete_if_present(const fs::path& p) {
  std::error_code ec;
  // The status is that of the link itself, so a dangling link still counts as present and is
  // removed.
  if (!fs::exists(fs::symlink_status(p, ec))) return {};
  fs::remove(p, ec);
  return ec;
}

}  // namespace

Status remove_model_files(const std::string& path) {
  fs::path model(path);
  if (auto ec = delete_if_present(model))
    return fail(std::format("impossible de supprimer le fichier modèle: {}", ec.message()));
  if (auto ec = delete_if_present(download::partial_path(model)))
    return fail(std::format("impossible de supprimer le téléchargement partiel: {}", ec.message()));
  // The lookup works on the file name alone, so it still answers now that the model is gone.
  if (auto spec = mmproj_spec_for_model_path(path)) {
    fs::path proj = model.has_parent_path() ? model.parent_path() / spec->filename : fs::path(spec->filename);
    delete_if_present(proj);
    delete_if_present(download::partial_path(proj));
  }
  return {};
}

Status clear_dir_contents(const fs::path& folder) {
  std::error_code ec;
  (void)fs::status(folder, ec);
  if (ec) return {};
  fs::directory_iterator it(folder, ec);
  if (ec) return fail(ec.message());
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return fail(ec.message());
    const fs::path entry = it->path();
    // The entry itself, not what a link points to: a dangling link is still an entry to delete.
    const fs::file_status own = it->symlink_status(ec);
    if (ec) return fail(ec.message());
    // A link to a folder is no directory here: the link goes, the files behind it stay.
    const bool is_dir = fs::is_directory(own);
    if (is_dir) {
      fs::remove_all(entry, ec);
      if (ec) return fail(std::format("impossible de vider {}: {}", entry.string(), ec.message()));
    } else {
      fs::remove(entry, ec);
      if (ec) return fail(std::format("impossible de supprimer {}: {}", entry.string(), ec.message()));
    }
  }
  // A failed increment turns the iterator into the end one, so the loop stops before its own check
  // and the error is seen here.
  if (ec) return fail(ec.message());
  return {};
}

}  // namespace quorel::models
