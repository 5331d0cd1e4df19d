/*
 * Downloads the projector named by the catalog into the model's folder unless one is found there,
 * reporting through the app and stopping through the shared control.
 */
#include "models/projector_fetch.hpp"

#include <filesystem>
#include <format>

#include "attachments/mmproj.hpp"
#include "catalog/catalog.hpp"
#include "util/log.hpp"

namespace quorel::models {

Result<bool> ensure_mmproj_scaled(const std::string& model_path, App app, std::shared_ptr<DownloadControl> control,
                                  std::optional<runtime::DownloadScale> scale) {
  namespace fs = std::filesystem;
  if (attachments::find_mmproj(model_path)) return false;
  auto spec = catalog::mmproj_spec_for_model_path(model_path);
  if (!spec) return false;
  fs::path model(model_path);
  if (!model.has_parent_path()) return fail("dossier modèle invalide");
  fs::path dest = model.parent_path() / spec->filename;
  std::error_code ec;
  // Reached when find_mmproj found nothing usable, yet the name may still be taken; what lies
  // there is left alone.
  if (fs::exists(dest, ec)) return false;
  log::info(std::format("vision: téléchargement mmproj {}", spec->filename));
  auto done = runtime::download_file_scaled(app, "mmproj:" + spec->filename, spec->url, dest, std::move(control), scale);
  // The error is passed on as it came, so the caller can show it directly.
  if (!done) return fail(done.error());
  return true;
}

}  // namespace quorel::models
