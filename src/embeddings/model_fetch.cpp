// The embedding model's fetch from the model hub, through the one download engine.
#include <format>

#include "embeddings/embed_runtime.hpp"
#include "network/endpoints.hpp"
#include "download/download.hpp"
#include "util/log.hpp"

namespace quorel {

Status EmbedRuntime::fetch_model(Emitter& events, const NetworkGate& gate, DownloadControl& download) {
  auto path = model_path();
  if (!path) return fail(path.error());
  std::error_code ec;
  if (std::filesystem::is_regular_file(*path, ec)) return {};
  if (auto online = gate.require_online(); !online) return fail(online.error().text);
  download.cancel.store(false);
  log::info(std::format("embeddings: téléchargement {}", embeddings::model_file_name));
  const download::DownloadContext ctx{&gate.offline, &download.cancel, download::event_sink(events)};
  auto fetched = download::download_file(ctx, embeddings::model_download_kind,
                                         endpoints::model_hub_url() + embeddings::model_hub_path, *path);
  // The engine ends a cancelled download with its own done event; the other ends are ours.
  if (failed_as(fetched, ErrorKind::cancelled)) return text_only(std::move(fetched));
  download::DownloadProgress end{.kind = embeddings::model_download_kind, .done = true};
  if (fetched) {
    end.downloaded = std::max<std::uint64_t>(std::filesystem::file_size(*path, ec), 1);
    end.total = end.downloaded;
  } else {
    end.error = fetched.error().text;
  }
  download::report(ctx, end);
  return text_only(std::move(fetched));
}

}  // namespace quorel
