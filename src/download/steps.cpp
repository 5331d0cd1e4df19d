/*
 * Builds the HTTP request, the progress values and the retry decision for a download attempt. One
 * atomic cancel flag runs through it: the request's abort hook polls it, and so do the pauses.
 * Counts pass through scaled_progress, and report hands the result to the sink in the context;
 * event_sink makes such a sink from an emitter.
 */
#include "download/steps.hpp"

#include <format>
#include <thread>

#include "util/http_status.hpp"

namespace quorel::download {
namespace {

constexpr const char* user_agent = "Quorel/0.1 (model-download)";
constexpr long connect_timeout_ms = 30'000;
constexpr long head_timeout_ms = 60'000;
// A body that moves less than 1 byte/s for 60 s is stalled.
constexpr long stall_bytes_per_s = 1;
constexpr long stall_time_s = 60;
constexpr long receive_buffer = 512 * 1024;

}  // namespace

http::Request download_request(const std::string& url, CancelFlag cancel) {
  http::Request req;
  req.url = url;
  req.user_agent = user_agent;
  req.max_redirects = 12;
  req.connect_timeout_ms = connect_timeout_ms;
  req.head_timeout_ms = head_timeout_ms;
  req.low_speed_bytes_per_s = stall_bytes_per_s;
  req.low_speed_time_s = stall_time_s;
  req.buffer_size = receive_buffer;
  // The hook copies the pointer, not the flag, so the atomic must outlive the request. With a null
  // flag the hook stays unset.
  if (cancel) req.should_abort = [cancel] { return cancel->load(std::memory_order_acquire); };
  return req;
}

bool cancel_requested(CancelFlag cancel) { return cancel && cancel->load(std::memory_order_acquire); }

bool pause_unless_cancelled(std::chrono::milliseconds pause, CancelFlag cancel) {
  auto until = std::chrono::steady_clock::now() + pause;
  while (std::chrono::steady_clock::now() < until) {
    if (cancel_requested(cancel)) return true;
    auto left = until - std::chrono::steady_clock::now();
    // Slices of at most 20 ms let a cancel be seen soon; the smaller of the two keeps the last
    // slice from running past the deadline.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(20)));
  }
  // Read once more, since the flag may be set during the last slice, and a zero pause skips the
  // loop.
  return cancel_requested(cancel);
}

DownloadProgress scaled_progress(std::string_view kind, std::uint64_t d, std::optional<std::uint64_t> t,
                                 std::optional<DownloadScale> scale) {
  DownloadProgress p;
  p.kind = std::string(kind);
  if (!scale) {
    p.downloaded = d;
    p.total = t;
    return p;
  }
  // With a scale, t is ignored, and the total is at least 1 even for a grand total of 0.
  std::uint64_t grand = std::max<std::uint64_t>(scale->grand_total, 1);
  // An unsigned sum below the offset means it wrapped, so it saturates. Offset 100 and d 50 give
  // 150, which a grand total of 120 then caps to 120.
  std::uint64_t sum = scale->offset + d < scale->offset ? UINT64_MAX : scale->offset + d;
  p.total = grand;
  p.downloaded = std::min(grand, sum);
  return p;
}

void report_cancelled(const DownloadContext& ctx, std::string_view kind, std::uint64_t d, std::optional<std::uint64_t> t,
                    std::optional<DownloadScale> scale) {
  DownloadProgress p = scaled_progress(kind, d, t, scale);
  p.done = true;
  p.error = download_cancelled_text;
  report(ctx, p);
}

std::string status_with_reason(long status) { return http::status_line(status); }

bool worth_another_attempt(const Error& failure, const std::optional<Error>& last) {
  switch (failure.kind) {
    case ErrorKind::cancelled:
    case ErrorKind::disk_full:
    case ErrorKind::changed: return false;
    // The text carries the byte counts, so equal texts mean the same cut: 500/1000 twice stops,
    // 500/1000 and then 700/1000 goes on.
    case ErrorKind::truncated: return !(last && last->kind == ErrorKind::truncated && last->text == failure.text);
    default: return true;
  }
}

std::unexpected<Error> cancelled_failure() { return fail_as(ErrorKind::cancelled, download_cancelled_text); }

void report(const DownloadContext& ctx, const DownloadProgress& p) {
  if (!ctx.progress) return;
  try {
    ctx.progress(p);
  } catch (...) {
    // A page that cannot be reached does not stop the download.
  }
}

ProgressSink event_sink(Emitter& events) {
  // The emitter is captured by reference and must outlive the sink.
  return [&events](const DownloadProgress& p) { events.emit(download_event_name(p.kind), to_json(p)); };
}

}  // namespace quorel::download
