// The embedding model's fetch from the model hub, through the one download engine.
#include <format>

#include "app/app.hpp"
#include "embeddings/embed_runtime.hpp"
#include "network/endpoints.hpp"
#include "runtime/download.hpp"
#include "util/log.hpp"

namespace quorel {

Status EmbedRuntime::fetch_model(Emitter& events, const NetworkGate& gate, DownloadControl& download) {
  auto path = model_path();
  if (!path) return fail(path.error());
  std::error_code ec;
  if (std::filesystem::is_regular_file(*path, ec)) return {};
  if (gate.offline.load()) return fail(offline_error_text);
  download.cancel.store(false);
  log::info(std::format("embeddings: téléchargement {}", embeddings::model_file_name));
  // The engine reads the gate and the cancel flag through the application's state.
  AppState state;
  state.network = std::shared_ptr<NetworkGate>(const_cast<NetworkGate*>(&gate), [](NetworkGate*) {});
  auto control = std::shared_ptr<DownloadControl>(&download, [](DownloadControl*) {});
  const App app{state, events};
  auto fetched = runtime::download_file(app, embeddings::model_download_kind,
                                        endpoints::model_hub_url() + embeddings::model_hub_path, *path, control);
  // The engine ends a cancelled download with its own done event; the other ends are ours.
  if (!fetched && fetched.error() == runtime::download_cancelled_text) return fetched;
  runtime::DownloadProgress end{.kind = embeddings::model_download_kind, .done = true};
  if (fetched) {
    end.downloaded = std::max<std::uint64_t>(std::filesystem::file_size(*path, ec), 1);
    end.total = end.downloaded;
  } else {
    end.error = fetched.error();
  }
  runtime::emit_progress(app, end);
  return fetched;
}

}  // namespace quorel
