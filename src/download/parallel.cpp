#include "download/parallel.hpp"

#include <condition_variable>
#include <format>
#include <mutex>
#include <thread>

#include "download/ordered_hash.hpp"
#include "download/partial_file.hpp"
#include "download/steps.hpp"
#include "util/http_status.hpp"
#include "util/log.hpp"

namespace quorel::download {
namespace {

constexpr int part_attempts = 3;
constexpr std::size_t parallel_parts = 4;
// Larger files are fetched in pieces of at least this size, and at most max_pieces of them.
constexpr std::uint64_t piece_floor = 64ull * 1024 * 1024;
constexpr std::uint64_t max_pieces = 64;
constexpr auto report_every = std::chrono::milliseconds(120);

// A full disk or a changed file: no other part can succeed, nor a single stream after them.
bool ends_the_download(const Error& failure) {
  return failure.kind == ErrorKind::disk_full || failure.kind == ErrorKind::changed;
}

// The text of a part that another part's failure stopped; that failure is the one returned.
constexpr const char* part_abandoned_text = "plage abandonnée";

// The shown count: halfway between the bytes received and the bytes checked.
std::uint64_t shown_count(std::uint64_t received, std::uint64_t hashed, std::uint64_t total) {
  return (std::min(received, total) + std::min(hashed, total)) / 2;
}

// Progress from the shared counter and the digest's reading, until stopped, cancelled or
// complete.
class Reporter {
 public:
  Reporter(const DownloadContext& ctx, std::string_view kind, std::uint64_t total,
           const std::atomic<std::uint64_t>& counter, const OrderedFileHash& hash, std::optional<DownloadScale> scale)
      : ctx_(ctx), kind_(kind), total_(total), counter_(counter), hash_(hash), scale_(scale) {
    thread_ = std::thread([this] { run(); });
  }
  ~Reporter() { stop(); }

  void stop() {
    {
      std::lock_guard lock(mu_);
      stopped_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void run() {
    for (;;) {
      if (cancel_requested(ctx_.cancel)) return;
      std::unique_lock lock(mu_);
      if (cv_.wait_for(lock, report_every, [this] { return stopped_; })) return;
      lock.unlock();
      std::uint64_t d = shown_count(counter_.load(std::memory_order_relaxed), hash_.hashed(), total_);
      report(ctx_, scaled_progress(kind_, d, total_, scale_));
      if (d >= total_) return;
    }
  }

  const DownloadContext& ctx_;
  std::string kind_;
  std::uint64_t total_;
  const std::atomic<std::uint64_t>& counter_;
  const OrderedFileHash& hash_;
  std::optional<DownloadScale> scale_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopped_ = false;
  std::thread thread_;
};

}  // namespace

std::vector<ByteRange> split_ranges(std::uint64_t total) {
  std::vector<ByteRange> out;
  if (total == 0) return out;
  std::uint64_t parts = std::min<std::uint64_t>(4, total);
  std::uint64_t chunk = total / parts + (total % parts != 0);
  for (std::uint64_t start = 0; start < total && out.size() < parts; start += chunk)
    out.push_back({start, std::min(start + chunk - 1, total - 1)});
  return out;
}

std::vector<ByteRange> download_pieces(std::uint64_t total) {
  if (total <= parallel_parts * piece_floor) return split_ranges(total);
  const std::uint64_t piece = std::max(piece_floor, total / max_pieces + (total % max_pieces != 0));
  std::vector<ByteRange> out;
  for (std::uint64_t start = 0; start < total; start += piece) out.push_back({start, std::min(start + piece, total) - 1});
  return out;
}

Outcome<void> download_range_once(const std::string& url, const std::filesystem::path& partial, ByteRange range,
                                  std::uint64_t total, std::atomic<std::uint64_t>& counter, const PartControl& control) {
  const std::uint64_t length = range.end - range.start + 1;
  http::Request req = download_request(url, control.cancel);
  req.headers.emplace_back("Range", std::format("bytes={}-{}", range.start, range.end));
  const std::optional<std::string> if_range = control.version.if_range();
  if (if_range) req.headers.emplace_back("If-Range", *if_range);
  auto stopped = [&] { return cancel_requested(control.cancel) || cancel_requested(control.abandon); };
  req.should_abort = stopped;
  PartialFile file;
  std::optional<Error> error;
  std::uint64_t received = 0;
  std::uint64_t written = 0;

  req.on_head = [&](const http::Response& head) {
    if (head.status >= 400) {
      error = http::status_error_text(head.status, head.effective_url);
      return false;
    }
    // Another version of the file: its bytes must never join those already in place. A 200
    // to an If-Range request is the hub saying so.
    if (control.version.differs_from(head) || (if_range && head.status == 200)) {
      error.emplace(ErrorKind::changed, download_changed_text);
      return false;
    }
    if (head.status != 206) {
      error = std::format("réponse plage inattendue: {}", status_with_reason(head.status));
      return false;
    }
    // Only the asked range may be written: a whole file, a shifted range or another file
    // under the same name would put the wrong bytes in place.
    std::string expected = std::format("bytes {}-{}/", range.start, range.end);
    auto content_range = head.header("content-range").value_or("");
    std::string_view full = std::string_view(content_range).substr(std::min(content_range.size(), expected.size()));
    if (!content_range.starts_with(expected) || (full != "*" && full != std::to_string(total))) {
      error = std::format("réponse plage inattendue: Content-Range \"{}\" pour {}-{}/{}", content_range,
                             range.start, range.end, total);
      return false;
    }
    auto opened = PartialFile::open_existing(partial);
    if (!opened) {
      error = opened.error();
      return false;
    }
    file = std::move(*opened);
    return true;
  };
  req.on_body = [&](std::string_view chunk) {
    if (stopped()) return false;
    received += chunk.size();
    std::uint64_t room = length - written;
    std::string_view fit = chunk.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(room, chunk.size())));
    if (fit.empty()) return true;
    if (auto ok = file.write_at(range.start + written, fit); !ok) {
      error = ok.error();
      return false;
    }
    written += fit.size();
    counter.fetch_add(fit.size(), std::memory_order_relaxed);
    return true;
  };

  auto res = http::perform(req);
  // Every failure below takes this attempt's bytes back, so a retry is never counted twice.
  auto failed = [&](Error error) -> Outcome<void> {
    counter.fetch_sub(written, std::memory_order_relaxed);
    return std::unexpected(std::move(error));
  };
  if ((!res || res->aborted) && cancel_requested(control.cancel)) return failed(cancelled_failure().error());
  if (error) return failed(std::move(*error));
  if ((!res || res->aborted) && cancel_requested(control.abandon)) return failed(Error(part_abandoned_text));
  // A body that ended before the range's end, cleanly or not, is cut at `received`.
  if (file.is_open() && received < length) {
    if (!res) log::warn(std::format("plage {}-{} coupée à {} octets: {}", range.start, range.end, received, res.error()));
    return failed(Error(ErrorKind::truncated, std::format("plage incomplète {}-{}: {}/{} octets", range.start,
                                                          range.end, received, length)));
  }
  if (!res) return failed(res.error());
  if (res->status != 206) return failed(std::format("réponse plage inattendue: {}", status_with_reason(res->status)));
  if (received != length)
    return failed(std::format("plage incomplète {}-{}: {}/{} octets", range.start, range.end, received, length));
  if (auto closed = file.close(); !closed) return failed(std::move(closed.error()));
  return {};
}

Outcome<void> download_range(const std::string& url, const std::filesystem::path& partial, ByteRange range,
                             std::uint64_t total, std::atomic<std::uint64_t>& counter, const PartControl& control) {
  std::optional<Error> last;
  for (int attempt = 1;; ++attempt) {
    if (cancel_requested(control.cancel)) return cancelled_failure();
    auto result = download_range_once(url, partial, range, total, counter, control);
    if (result || attempt == part_attempts || cancel_requested(control.abandon) ||
        !worth_another_attempt(result.error(), last))
      return result;
    last = result.error();
    log::warn(std::format("plage {}-{} essai {}/{}: {}", range.start, range.end, attempt, part_attempts,
                             result.error().text));
    if (pause_unless_cancelled(std::chrono::milliseconds(500 * attempt), control.cancel)) return cancelled_failure();
  }
}

Outcome<std::string> download_parallel(const DownloadContext& ctx, std::string_view kind, const std::string& url,
                                const std::filesystem::path& partial, std::uint64_t total, const FileVersion& version,
                                std::optional<DownloadScale> scale) {
  {
    auto file = PartialFile::create(partial);
    if (!file) return std::unexpected(file.error());
    if (auto sized = file->set_length(total); !sized) return std::unexpected(sized.error());
    if (auto closed = file->close(); !closed) return std::unexpected(closed.error());
  }

  const std::vector<ByteRange> pieces = download_pieces(total);
  std::atomic<std::uint64_t> counter{0};
  std::vector<Outcome<void>> results(pieces.size(), Outcome<void>{});
  std::vector<std::thread> workers;
  std::optional<Error> failure;
  // A failure no retry cures ends every part at once and is the download's answer.
  std::atomic<bool> abandon{false};
  std::mutex final_mu;
  std::optional<Error> final_failure;  // under final_mu
  const PartControl control(ctx.cancel, &abandon, version);
  OrderedFileHash hash(partial, pieces, ctx.cancel);
  Outcome<std::string> digest = cancelled_failure();
  {
    Reporter reporter(ctx, kind, total, counter, hash, scale);
    // Each worker takes the next piece in file order; after a failure no new piece is taken.
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop_taking{false};
    auto work = [&] {
      for (;;) {
        if (stop_taking.load(std::memory_order_relaxed)) return;
        const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
        if (i >= pieces.size()) return;
        try {
          results[i] = download_range(url, partial, pieces[i], total, counter, control);
          if (results[i]) hash.completed(i);
        } catch (const std::exception& e) {
          results[i] = fail(std::format("tâche de téléchargement interrompue: {}", e.what()));
        }
        if (results[i]) continue;
        stop_taking = true;
        if (ends_the_download(results[i].error())) {
          std::lock_guard lock(final_mu);
          if (!final_failure) final_failure = results[i].error();
          abandon = true;
        }
      }
    };
    for (std::size_t w = 0; w < std::min(parallel_parts, pieces.size()); ++w) {
      try {
        workers.emplace_back(work);
      } catch (const std::exception& e) {
        if (!failure) failure = Error(std::format("tâche de téléchargement interrompue: {}", e.what()));
        stop_taking = true;
      }
    }
    for (auto& worker : workers) worker.join();  // every piece taken runs to its end, also after a failure
    if (final_failure) {
      failure = final_failure;
    } else {
      for (const auto& r : results) {
        if (!r) {
          failure = r.error();
          break;
        }
      }
    }
    // What the network outran is still to read; the reporter goes on showing it.
    if (!failure) {
      digest = hash.finish();
      if (!digest) failure = digest.error();
    }
    reporter.stop();
  }

  if (!failure) {
    report(ctx, scaled_progress(kind, total, total, scale));
    return digest;
  }
  if (failure->kind == ErrorKind::cancelled || cancel_requested(ctx.cancel)) {
    report_cancelled(ctx, kind, std::min(counter.load(), total), total, scale);
    return cancelled_failure();
  }
  // A part the hub cut or left stalled: the download as a whole stopped short.
  if (failure->kind == ErrorKind::truncated)
    return fail_as(ErrorKind::truncated,
                   std::format("téléchargement incomplet {}/{} octets", std::min(counter.load(), total), total));
  return std::unexpected(std::move(*failure));
}

}  // namespace quorel::download
