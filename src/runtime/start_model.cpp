/*
 * Takes a model path from a request to a running server. It validates the path, fetches a missing
 * projector when the model lies directly in the models folder, then starts the server with the
 * stored options. The path is saved as the default last. Each failing step returns its text and
 * ends the sequence.
 */
#include "runtime/start_model.hpp"

#include <format>
#include <sys/stat.h>

#include "attachments/mmproj.hpp"
#include "catalog/catalog.hpp"
#include "db/db.hpp"
#include "models/projector_fetch.hpp"
#include "network/gate.hpp"
#include "paths/paths.hpp"
#include "runtime/offline_sync.hpp"
#include "runtime/state.hpp"

namespace quorel::runtime {
namespace {

Status check_model_path(const std::string& model_path) {
  if (model_path.empty() || !std::filesystem::path(model_path).is_absolute())
    return fail(std::format("chemin de modèle invalide: {}", model_path));
  struct stat st{};
  // stat follows links, so a link to a regular file passes while a folder does not.
  if (::stat(model_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return fail(std::format("modèle introuvable: {}", model_path));
  return {};
}

}  // namespace

bool projector_may_be_fetched(const std::string& model_path) {
  auto models = paths::models_dir();
  if (!models) return false;
  // The projector lands in the folder the path names, so that folder is what must resolve
  // to the models folder (a link elsewhere that points into it does not count).
  std::error_code ec;
  // Only the parent is resolved, not the model file: a model in a subfolder of the models folder
  // gives false, and so does a parent that does not exist.
  const auto parent = std::filesystem::canonical(std::filesystem::path(model_path).parent_path(), ec);
  if (ec) return false;
  const auto folder = std::filesystem::canonical(*models, ec);
  return !ec && parent == folder;
}

Result<RuntimeStatus> start_model(App app, const std::string& model_path) {
  sync_offline_gate_if_registered(app);
  if (auto valid = check_model_path(model_path); !valid) return fail(valid.error());
  auto& state = app.state;

  const bool fetch_allowed = projector_may_be_fetched(model_path);
  const bool projector_missing =
      fetch_allowed && catalog::mmproj_spec_for_model_path(model_path) && !attachments::find_mmproj(model_path);
  // Offline, a needed projector fails the call here, before the running server is touched; a model
  // that needs none goes on.
  if (projector_missing && state.network && state.network->offline.load(std::memory_order_relaxed))
    return fail(offline_error_text);

  // Clears a cancel left from an earlier download, since the fetch below is handed this same
  // state.
  if (state.download) state.download->cancel.store(false, std::memory_order_release);
  if (fetch_allowed) {
    auto fetched = models::ensure_mmproj_scaled(model_path, app, state.download, std::nullopt);
    if (!fetched) return fail(fetched.error());
    // The running server was started without the projector that now exists.
    if (*fetched) state.runtime->stop();
  }

  auto opts = runtime_opts_from_db(*state.db);
  if (!opts) return fail(opts.error());
  auto status = state.runtime->start(model_path, *opts);
  if (!status) return fail(status.error());
  // Reached only after a successful start, so a model that fails to load does not become the
  // default.
  if (auto saved = state.db->set_setting("default_model_path", model_path); !saved) return fail(saved.error());
  return status;
}

}  // namespace quorel::runtime
