#include "models/start_model.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <format>

#include "models/projector.hpp"
#include "network/offline.hpp"
#include "util/log.hpp"

namespace quorel::models {
namespace {

// What the server writes when it cannot load the projector it was given.
constexpr std::string_view projector_rejected_marker = "failed to load multimodal model";

Status check_model_path(const std::string& model_path) {
  if (model_path.empty() || !std::filesystem::path(model_path).is_absolute())
    return fail(std::format("chemin de modèle invalide: {}", model_path));
  struct stat st{};
  if (::stat(model_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return fail(std::format("modèle introuvable: {}", model_path));
  return {};
}

}  // namespace

Outcome<RuntimeStatus> start_model(RuntimeState& runtime, Db& db, DownloadControl& control, NetworkGate& gate,
                                   Emitter& events, const std::string& model_path) {
  sync_offline_gate(db, gate);
  if (auto valid = check_model_path(model_path); !valid) return fail(valid.error());

  // Offline, a missing projector is not fetched: the model starts without it, for text.
  const bool fetch_allowed = projector_may_be_fetched(model_path) && gate.require_online();

  control.cancel.store(false, std::memory_order_release);
  if (fetch_allowed) {
    const download::DownloadContext ctx{&gate.offline, &control.cancel, download::event_sink(events)};
    auto fetched = ensure_mmproj_scaled(model_path, ctx, std::nullopt);
    if (!fetched) return std::unexpected(std::move(fetched.error()));
    // The running server was started without the projector that now exists.
    if (*fetched) runtime.stop();
  }

  auto opts = runtime_opts_from_db(db);
  if (!opts) return fail(opts.error());
  const auto projector = find_mmproj(model_path);
  auto status = runtime.start(model_path, *opts, projector);
  if (!status) {
    // A catalog projector the server refused is fetched again at the next start; a projector
    // the user put there is theirs.
    if (projector && fetch_allowed && mmproj_spec_for_model_path(model_path) &&
        status.error().text.find(projector_rejected_marker) != std::string::npos) {
      std::error_code ec;
      std::filesystem::remove(*projector, ec);
      log::warn(std::format("vision: projecteur refusé par le serveur, supprimé: {}", *projector));
    }
    return status;
  }
  if (auto saved = db.set_setting("default_model_path", model_path); !saved) return fail(saved.error());
  return status;
}

}  // namespace quorel::models
