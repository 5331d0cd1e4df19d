// The single stream: every attempt fetches the file from its first byte into a truncated
// partial file. Progress at most every 100 ms (the first chunk at once), plus a final count.
#include <chrono>
#include <format>

#include "download/partial_file.hpp"
#include "download/sha256.hpp"
#include "download/steps.hpp"
#include "util/http_status.hpp"
#include "util/log.hpp"

namespace quorel::download {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto report_every = std::chrono::milliseconds(100);
}  // namespace

Outcome<std::string> download_single_once(const DownloadContext& ctx, std::string_view kind, const std::string& url,
                                   const std::filesystem::path& partial, std::optional<std::uint64_t> total_hint,
                                   std::optional<DownloadScale> scale) {
  http::Request req = download_request(url, ctx.cancel);
  PartialFile file;
  std::optional<Error> error;  // why on_head / on_body stopped the exchange
  std::optional<std::uint64_t> t = total_hint;
  std::uint64_t d = 0;
  Sha256 hash;
  auto last_report = Clock::now() - 2 * report_every;

  req.on_head = [&](const http::Response& head) {
    if (head.status >= 400) {
      error = http::status_error_text(head.status, head.effective_url);
      return false;
    }
    if (!t) {
      if (auto length = head.header("content-length")) {
        try {
          t = std::stoull(*length);
        } catch (...) {
        }
      }
    }
    auto created = PartialFile::create(partial);
    if (!created) {
      error = created.error();
      return false;
    }
    file = std::move(*created);
    return true;
  };
  req.on_body = [&](std::string_view chunk) {
    if (cancel_requested(ctx.cancel)) return false;
    if (t && chunk.size() > *t - d) {
      error = std::format("téléchargement trop long: plus de {} octets", *t);
      return false;
    }
    if (auto ok = file.append(chunk); !ok) {
      error = ok.error();
      return false;
    }
    hash.update(chunk);
    d += chunk.size();
    auto now = Clock::now();
    if (now - last_report >= report_every) {
      last_report = now;
      report(ctx, scaled_progress(kind, d, t, scale));
    }
    return true;
  };

  auto res = http::perform(req);
  if ((!res || res->aborted) && cancel_requested(ctx.cancel)) {
    report_cancelled(ctx, kind, d, t, scale);
    return cancelled_failure();
  }
  if (error) return std::unexpected(std::move(*error));
  // A body that ends before the known total, cleanly or not, is cut at d: never a finished
  // file, and a cut at the same length again is told apart from a passing network fault.
  if (file.is_open() && t && d < *t) {
    if (!res) log::warn(std::format("téléchargement coupé à {} octets: {}", d, res.error()));
    return fail_as(ErrorKind::truncated, std::format("téléchargement incomplet {}/{} octets", d, *t));
  }
  if (!res) return fail(res.error());
  if (res->status >= 400) return fail(http::status_error_text(res->status, res->effective_url));
  if (!file.is_open()) {
    // No head reached on_head (cannot happen with a complete exchange); keep the file rule.
    auto created = PartialFile::create(partial);
    if (!created) return std::unexpected(std::move(created.error()));
    file = std::move(*created);
  }
  if (auto closed = file.close(); !closed) return std::unexpected(std::move(closed.error()));
  report(ctx, scaled_progress(kind, d, t, scale));
  return hash.finish();
}

Outcome<std::string> download_single(const DownloadContext& ctx, std::string_view kind, const std::string& url,
                              const std::filesystem::path& partial, std::optional<std::uint64_t> total_hint,
                              std::optional<DownloadScale> scale, int attempts) {
  std::optional<Error> last;
  for (int attempt = 1;; ++attempt) {
    auto result = download_single_once(ctx, kind, url, partial, total_hint, scale);
    if (result || attempt >= attempts || !worth_another_attempt(result.error(), last)) return result;
    last = result.error();
    log::warn(std::format("téléchargement simple essai {}/{}: {}", attempt, attempts, result.error().text));
    remove_quietly(partial);
    if (pause_unless_cancelled(std::chrono::milliseconds(600 * attempt), ctx.cancel)) {
      report_cancelled(ctx, kind, 0, total_hint, scale);
      return cancelled_failure();
    }
  }
}

}  // namespace quorel::download
