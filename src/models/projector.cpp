/*
 * Ties a model file to its vision projector through the catalog or, for models outside it, through
 * a name search in the model's folder. ensure_mmproj_scaled first asks find_mmproj whether a
 * projector is there, then takes name and address from the catalog row and downloads into the
 * model's folder. It does not check that this folder is an allowed one: projector_may_be_fetched
 * answers that, and the caller has to ask it beforehand.
 */
#include "models/projector.hpp"

#include <filesystem>
#include <format>

#include "catalog/catalog.hpp"
#include "paths/paths.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace quorel::models {

namespace fs = std::filesystem;

std::optional<MmprojSpec> mmproj_spec_for_model_path(const std::string& model_path) {
  std::string name = fs::path(model_path).filename().string();
  if (name.empty() || !text::is_valid_utf8(name)) return std::nullopt;
  for (auto& m : catalog::curated_catalog()) {
    if (m.filename == name && m.mmproj_filename && m.mmproj_url)
      return MmprojSpec{std::move(*m.mmproj_filename), std::move(*m.mmproj_url)};
  }
  return std::nullopt;
}

std::optional<std::string> find_mmproj(const std::string& model_path) {
  fs::path model(model_path);
  if (!model.has_parent_path()) return std::nullopt;
  fs::path folder = model.parent_path();
  std::error_code ec;

  if (auto spec = mmproj_spec_for_model_path(model_path)) {
    fs::path proj = folder / spec->filename;
    if (fs::is_regular_file(proj, ec)) return proj.string();
    // No fallback to the name search: another model's projector in the same folder must not stand
    // in, and ensure_mmproj_scaled goes on to fetch after this empty answer.
    return std::nullopt;
  }

  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::nullopt;
    std::string raw = it->path().filename().string();
    if (!text::is_valid_utf8(raw)) continue;
    std::string name = text::ascii_lower(raw);
    // "MMPROJ-a.GGUF" matches after lower-casing; "mmproj-a.gguf.partial" does not, so an
    // unfinished download is not picked.
    if (name.find("mmproj") != std::string::npos && name.ends_with(".gguf")) return it->path().string();
  }
  return std::nullopt;
}

bool projector_may_be_fetched(const std::string& model_path) {
  auto models = paths::models_dir();
  if (!models) return false;
  // The projector lands in the folder the path names, so that folder is what must resolve
  // to the models folder (a link elsewhere that points into it does not count).
  std::error_code ec;
  // canonical resolves links and dots on both sides, so two spellings of one folder compare equal.
  // A bare file name has an empty parent, which canonical rejects, and the answer is false.
  const auto parent = fs::canonical(fs::path(model_path).parent_path(), ec);
  if (ec) return false;
  const auto folder = fs::canonical(*models, ec);
  return !ec && parent == folder;
}

Outcome<bool> ensure_mmproj_scaled(const std::string& model_path, const download::DownloadContext& ctx,
                                   std::optional<download::DownloadScale> scale) {
  if (find_mmproj(model_path)) return false;
  auto spec = mmproj_spec_for_model_path(model_path);
  if (!spec) return false;
  fs::path model(model_path);
  if (!model.has_parent_path()) return fail("dossier modèle invalide");
  fs::path dest = model.parent_path() / spec->filename;
  std::error_code ec;
  // find_mmproj accepts regular files only; anything else under that name, such as a folder, ends
  // here without a download.
  if (fs::exists(dest, ec)) return false;
  log::info(std::format("vision: téléchargement mmproj {}", spec->filename));
  auto done = download::download_file(ctx, "mmproj:" + spec->filename, spec->url, dest, scale, download::Content::gguf);
  if (!done) return std::unexpected(std::move(done.error()));
  return true;
}

}  // namespace quorel::models
