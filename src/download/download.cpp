#include "download/download.hpp"

#include <format>

#include "download/partial_path.hpp"
#include "network/gate.hpp"
#include "download/partial_file.hpp"
#include "download/steps.hpp"
#include "download/parallel.hpp"
#include "download/probe.hpp"
#include "util/log.hpp"

namespace quorel::download {
namespace {

constexpr std::uint64_t parallel_floor = 8ull * 1024 * 1024;

std::string total_text(std::optional<std::uint64_t> total) { return total ? std::to_string(*total) : "None"; }

}  // namespace

Outcome<void> download_file(const DownloadContext& ctx, std::string_view kind, const std::string& url,
                            const std::filesystem::path& dest, std::optional<DownloadScale> scale) {
  if (ctx.offline && ctx.offline->load(std::memory_order_relaxed)) return fail_as(ErrorKind::offline, offline_error_text);

  std::error_code ec;
  if (dest.has_parent_path()) {
    std::filesystem::create_directories(dest.parent_path(), ec);
    if (ec) return fail(ec.message());
  }
  const std::filesystem::path partial = partial_path(dest);

  auto probe = probe_download(url, ctx.cancel);
  if (!probe) {
    if (probe.error().kind == ErrorKind::cancelled) report_cancelled(ctx, kind, 0, std::nullopt, scale);
    return std::unexpected(std::move(probe.error()));
  }
  log::info(std::format("download {}: {} -> {} (total={}, ranged={})", kind, url, probe->final_url,
                           total_text(probe->total), probe->ranged));

  Outcome<void> result;
  if (probe->ranged && probe->total && *probe->total >= parallel_floor) {
    result = download_parallel(ctx, kind, probe->final_url, partial, *probe->total, scale);
    if (!result && result.error().kind != ErrorKind::cancelled && !cancel_requested(ctx.cancel)) {
      log::warn(std::format("téléchargement parallèle échoué, repli simple: {}", result.error().text));
      remove_quietly(partial);
      result = download_single(ctx, kind, probe->final_url, partial, probe->total, scale);
    } else if (!result && result.error().kind != ErrorKind::cancelled) {
      // Cancelled while a part failed for another reason: still one cancellation.
      report_cancelled(ctx, kind, 0, probe->total, scale);
      result = cancelled_failure();
    }
  } else {
    result = download_single(ctx, kind, probe->final_url, partial, probe->total, scale);
  }

  if (!result) {
    remove_quietly(partial);
    return result;
  }
  std::filesystem::rename(partial, dest, ec);
  if (ec) return fail(ec.message());
  return {};
}

}  // namespace quorel::download
