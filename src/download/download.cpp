#include "download/download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <format>

#include "download/claims.hpp"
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

// Four ranged parts, falling back to one stream on a failure that a stream may not meet.
// Every request asks the address the caller gave: a hub's redirect may point at a signed
// address that expires long before a large file is complete, and asking again gets a fresh one.
Outcome<std::string> fetch_in_parts(const DownloadContext& ctx, std::string_view kind, const std::string& url,
                                    const DownloadProbe& probe, const std::filesystem::path& partial,
                                    std::optional<DownloadScale> scale) {
  const std::uint64_t total = *probe.total;
  auto parts = download_parallel(ctx, kind, url, partial, total, probe.version, scale);
  if (parts) return parts;
  const ErrorKind failed_kind = parts.error().kind;
  // A cancel, a full disk or a changed file would meet the stream as well; a hub that cut or
  // stalled the parts serves ranges, and a stream from byte 0 would only throw away what the
  // parts hold (the shown progress falling back to nothing) to meet the same cut.
  if (failed_kind == ErrorKind::cancelled || failed_kind == ErrorKind::disk_full || failed_kind == ErrorKind::changed ||
      failed_kind == ErrorKind::truncated)
    return parts;
  if (cancel_requested(ctx.cancel)) {
    // Cancelled while a part failed for another reason: still one cancellation.
    report_cancelled(ctx, kind, 0, total, scale);
    return cancelled_failure();
  }
  log::warn(std::format("téléchargement parallèle échoué, repli simple: {}", parts.error().text));
  remove_quietly(partial);
  return download_single(ctx, kind, url, partial, probe.total, scale);
}

// A model file starts with the GGUF magic and has the length the hub announced for it.
bool looks_like_gguf(const std::filesystem::path& file, const DownloadProbe& probe) {
  std::error_code ec;
  const std::uint64_t length = std::filesystem::file_size(file, ec);
  if (ec) return false;
  const auto announced = probe.linked_size ? probe.linked_size : probe.total;
  if (announced && length != *announced) return false;
  char magic[4] = {};
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t n = ::pread(fd, magic, sizeof magic, 0);
  ::close(fd);
  return n == static_cast<ssize_t>(sizeof magic) && std::string_view(magic, sizeof magic) == "GGUF";
}

}  // namespace

Outcome<std::string> download_file_sha256(const DownloadContext& ctx, std::string_view kind, const std::string& url,
                                          const std::filesystem::path& dest, std::optional<DownloadScale> scale,
                                          Content content) {
  if (ctx.offline && ctx.offline->load(std::memory_order_relaxed)) return fail_as(ErrorKind::offline, offline_error_text);

  std::error_code ec;
  if (dest.has_parent_path()) {
    std::filesystem::create_directories(dest.parent_path(), ec);
    if (ec) return fail(ec.message());
  }
  const std::filesystem::path partial = partial_path(dest);
  const auto claim = claim_file(partial);
  if (!claim) return fail_as(ErrorKind::busy, download_in_progress_text);

  // One download reads one version of the file: when it changes on the hub meanwhile, the
  // download starts over once from a new probe, then gives up.
  std::optional<DownloadProbe> probe;
  Outcome<std::string> result;
  for (int run = 1;; ++run) {
    auto probed = probe_download(url, ctx.cancel);
    if (!probed) {
      if (probed.error().kind == ErrorKind::cancelled) report_cancelled(ctx, kind, 0, std::nullopt, scale);
      return std::unexpected(std::move(probed.error()));
    }
    probe = std::move(*probed);
    log::info(std::format("download {}: {} -> {} (total={}, ranged={})", kind, url, probe->final_url,
                          total_text(probe->total), probe->ranged));

    if (probe->total) {
      // A known total must fit before the first byte, whichever way it is fetched. A leftover
      // partial file is truncated anyway, so its room counts as free.
      remove_quietly(partial);
      if (auto room = require_free_space(partial.parent_path(), *probe->total); !room)
        return std::unexpected(std::move(room.error()));
    }
    if (probe->ranged && probe->total && *probe->total >= parallel_floor)
      result = fetch_in_parts(ctx, kind, url, *probe, partial, scale);
    else
      result = download_single(ctx, kind, url, partial, probe->total, scale);
    if (!failed_as(result, ErrorKind::changed) || run == 2) break;
    log::warn(std::format("download {}: le fichier a changé sur le serveur, nouvelle lecture", kind));
    remove_quietly(partial);
  }

  if (result && probe->sha256 && *probe->sha256 != *result) {
    log::warn(std::format("download {}: SHA-256 {} au lieu de {}", kind, *result, *probe->sha256));
    result = fail(download_digest_mismatch_text);
  }
  if (result && content == Content::gguf && !looks_like_gguf(partial, *probe)) {
    log::warn(std::format("download {}: pas un fichier GGUF de la taille annoncée", kind));
    result = fail(download_not_a_model_text);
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
                            const std::filesystem::path& dest, std::optional<DownloadScale> scale, Content content) {
  auto fetched = download_file_sha256(ctx, kind, url, dest, scale, content);
  if (!fetched) return std::unexpected(std::move(fetched.error()));
  return {};
}

}  // namespace quorel::download
