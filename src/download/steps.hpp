// The building blocks of the download procedure, shared by the single stream, the parallel
// parts and the probe. Internal to the download engine (tests reach them directly).
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "download/download.hpp"
#include "util/http.hpp"

namespace quorel::download {

// The client settings of every download request: user agent, 12 https-only redirects, a bounded
// connect and response head, and, instead of a limit on the whole request (a 47 GB model takes
// over an hour), a stall limit on the body. should_abort follows the cancel flag.
using CancelFlag = const std::atomic<bool>*;  // null: never cancelled

http::Request download_request(const std::string& url, CancelFlag cancel);

bool cancel_requested(CancelFlag cancel);

// Sleeps `pause`, waking early when the cancel flag is set; true when it was set.
bool pause_unless_cancelled(std::chrono::milliseconds pause, CancelFlag cancel);

// The shown values of one file's counts: downloaded = d, total = t; with a scale (o, g):
// total = max(g, 1), downloaded = min(total, o + d), saturating.
DownloadProgress scaled_progress(std::string_view kind, std::uint64_t d, std::optional<std::uint64_t> t,
                                 std::optional<DownloadScale> scale);

// The one event of a cancellation: done with the error "téléchargement annulé".
void report_cancelled(const DownloadContext& ctx, std::string_view kind, std::uint64_t d, std::optional<std::uint64_t> t,
                    std::optional<DownloadScale> scale);

// "404 Not Found": the status with its standard reason phrase.
std::string status_with_reason(long status);

// Whether a failed attempt may be tried again: never after a cancel, a full disk or a file
// that changed; nor after a second cut at the same length as the attempt before (`last`), since
// a hub that keeps cutting there will cut there again.
bool worth_another_attempt(const Error& failure, const std::optional<Error>& last);

inline constexpr int single_stream_attempts = 3;

// One stream from byte 0 into `partial` (created or truncated), answering the SHA-256 of the
// bytes written. With a known total, a body that ends short fails the attempt (kind truncated,
// "téléchargement incomplet {}/{} octets") and so does one that runs past it (stopped there,
// the surplus never written). download_single makes up to `attempts` attempts (600 ms,
// 1200 ms pauses) while worth_another_attempt says so.
Outcome<std::string> download_single_once(const DownloadContext& ctx, std::string_view kind, const std::string& url,
                                   const std::filesystem::path& partial, std::optional<std::uint64_t> total_hint,
                                   std::optional<DownloadScale> scale);
Outcome<std::string> download_single(const DownloadContext& ctx, std::string_view kind, const std::string& url,
                              const std::filesystem::path& partial, std::optional<std::uint64_t> total_hint,
                              std::optional<DownloadScale> scale, int attempts = single_stream_attempts);

// The failure of a cancelled download.
std::unexpected<Error> cancelled_failure();

}  // namespace quorel::download
