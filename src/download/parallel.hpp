// Four ranged parts of one file at once, each written in place into the partial file (sized
// to the total first) through its own descriptor, with one reporter turning the shared byte
// counter into progress events every 120 ms. A part writes only a 206 answer whose
// Content-Range is the range it asked for; each part makes up to 3 attempts (500 ms, 1000 ms
// pauses) and a failed attempt takes its bytes back off the counter.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <vector>
#include <optional>
#include <string>
#include <string_view>

#include "download/download.hpp"

namespace quorel::download {

// Closed byte ranges [start, end] of a file of `total` bytes: min(4, total) parts of
// ceil(total / parts) bytes, the last one shorter.
struct ByteRange {
  std::uint64_t start;
  std::uint64_t end;
};
std::vector<ByteRange> split_ranges(std::uint64_t total);

Outcome<void> download_range_once(const std::string& url, const std::filesystem::path& partial, ByteRange range,
                                  std::uint64_t total, std::atomic<std::uint64_t>& counter,
                                  const std::atomic<bool>* cancel);
Outcome<void> download_range(const std::string& url, const std::filesystem::path& partial, ByteRange range,
                             std::uint64_t total, std::atomic<std::uint64_t>& counter, const std::atomic<bool>* cancel);

// The first part failure in part order, or "téléchargement annulé" (after its one done
// progress) when cancelled. The caller deletes the partial file on failure.
Outcome<void> download_parallel(const DownloadContext& ctx, std::string_view kind, const std::string& url,
                                const std::filesystem::path& partial, std::uint64_t total,
                                std::optional<DownloadScale> scale);

}  // namespace quorel::download
