#include "download/download.hpp"

#include <format>

#include "download/free_space.hpp"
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

// Four ranged parts, falling back to one stream on any failure but a cancel.
Outcome<std::string> fetch_in_parts(const DownloadContext& ctx, std::string_view kind, const DownloadProbe& probe,
                                    const std::filesystem::path& partial, std::optional<DownloadScale> scale) {
  const std::uint64_t total = *probe.total;
  auto parts = download_parallel(ctx, kind, probe.final_url, partial, total, scale);
  if (parts) return parts;
  if (parts.error().kind == ErrorKind::cancelled) return std::unexpected(std::move(parts.error()));
  if (cancel_requested(ctx.cancel)) {
    // Cancelled while a part failed for another reason: still one cancellation.
    report_cancelled(ctx, kind, 0, total, scale);
    return cancelled_failure();
  }
  log::warn(std::format("téléchargement parallèle échoué, repli simple: {}", parts.error().text));
  remove_quietly(partial);
  return download_single(ctx, kind, probe.final_url, partial, probe.total, scale);
}

}  // namespace

Outcome<std::string> download_file_sha256(const DownloadContext& ctx, std::string_view kind, const std::string& url,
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

  Outcome<std::string> result;
  if (probe->ranged && probe->total && *probe->total >= parallel_floor) {
    // The partial file is sized to the total at once: it must fit. A leftover partial file is
    // truncated anyway, so its room counts as free.
    remove_quietly(partial);
    if (auto room = require_free_space(partial.parent_path(), *probe->total); !room)
      return std::unexpected(std::move(room.error()));
    result = fetch_in_parts(ctx, kind, *probe, partial, scale);
  } else {
    result = download_single(ctx, kind, probe->final_url, partial, probe->total, scale);
  }

  if (result && probe->sha256 && *probe->sha256 != *result) {
    log::warn(std::format("download {}: SHA-256 {} au lieu de {}", kind, *result, *probe->sha256));
    result = fail(download_digest_mismatch_text);
  }
  if (!result) {
    remove_quietly(partial);
    return result;
  }
  std::filesystem::rename(partial, dest, ec);
  if (ec) return fail(ec.message());
  return result;
}

Outcome<void> download_file(const DownloadContext& ctx, std::string_view kind, const std::string& url,
                            const std::filesystem::path& dest, std::optional<DownloadScale> scale) {
  auto fetched = download_file_sha256(ctx, kind, url, dest, scale);
  if (!fetched) return std::unexpected(std::move(fetched.error()));
  return {};
}

}  // namespace quorel::download
