/*
 * Takes one URL to a finished file: it checks the offline gate, creates the folder, probes the
 * server, then lets the probe's answer choose between a parallel and a single-stream transfer.
 * Both write to the partial path, which is renamed onto the destination only after success, so a
 * failed transfer leaves an earlier file there untouched.
 */
#include "runtime/download.hpp"

#include <format>

#include "models/partial_path.hpp"
#include "network/gate.hpp"
#include "runtime/download_output.hpp"
#include "runtime/download_steps.hpp"
#include "runtime/parallel.hpp"
#include "runtime/probe.hpp"
#include "util/log.hpp"

namespace quorel::runtime {
namespace {

constexpr std::uint64_t parallel_floor = 8ull * 1024 * 1024;

std::string total_text(std::optional<std::uint64_t> total) { return total ? std::to_string(*total) : "None"; }

}  // namespace

Status download_file(App app, std::string_view kind, const std::string& url, const std::filesystem::path& dest,
                     std::shared_ptr<DownloadControl> control) {
  return download_file_scaled(app, kind, url, dest, std::move(control), std::nullopt);
}

Status download_file_scaled(App app, std::string_view kind, const std::string& url,
                            const std::filesystem::path& dest, std::shared_ptr<DownloadControl> control,
                            std::optional<DownloadScale> scale) {
  // Without a registered gate the download goes ahead.
  if (app.state.network && app.state.network->offline.load(std::memory_order_relaxed)) return fail(offline_error_text);

  std::error_code ec;
  if (dest.has_parent_path()) {
    std::filesystem::create_directories(dest.parent_path(), ec);
    if (ec) return fail(ec.message());
  }
  const std::filesystem::path partial = models::partial_path(dest);

  auto probe = probe_download(url, control);
  if (!probe) {
    // No transfer has started yet, so the cancellation is reported here with zero bytes and no
    // total.
    if (is_cancellation(probe.error())) emit_cancelled(app, kind, 0, std::nullopt, scale);
    return fail(probe.error());
  }
  log::info(std::format("download {}: {} -> {} (total={}, ranged={})", kind, url, probe->final_url,
                           total_text(probe->total), probe->ranged));

  Status result;
  // A file of exactly 8388608 bytes goes parallel, one byte less takes the single stream, as does
  // an unknown total.
  if (probe->ranged && probe->total && *probe->total >= parallel_floor) {
    result = download_parallel(app, kind, probe->final_url, partial, *probe->total, control, scale);
    // The flag is tested besides the error, because a part may fail for another reason just as the
    // user cancels, and then no second transfer may start.
    if (!result && !is_cancellation(result.error()) && !cancel_requested(control)) {
      log::warn(std::format("téléchargement parallèle échoué, repli simple: {}", result.error()));
      remove_quietly(partial);
      result = download_single(app, kind, probe->final_url, partial, control, probe->total, scale);
    } else if (!result && !is_cancellation(result.error())) {
      // Cancelled while a part failed for another reason: still one cancellation.
      emit_cancelled(app, kind, 0, probe->total, scale);
      result = fail(download_cancelled_text);
    }
  } else {
    result = download_single(app, kind, probe->final_url, partial, control, probe->total, scale);
  }

  if (!result) {
    // Nothing is kept for a later resume.
    remove_quietly(partial);
    return result;
  }
  std::filesystem::rename(partial, dest, ec);
  if (ec) return fail(ec.message());
  return {};
}

}  // namespace quorel::runtime
