// Four ranged parts of one file at once, each written in place into the partial file (sized
// to the total first) through its own descriptor, with one reporter turning the shared byte
// counter into progress events every 120 ms. A part writes only a 206 answer whose
// Content-Range is the range it asked for; each part makes up to 3 attempts (500 ms, 1000 ms
// pauses) and a failed attempt takes its bytes back off the counter. The file's SHA-256 is
// computed while the parts write, from each piece once it is complete (OrderedFileHash); the
// shown count is the mean of the bytes received and the bytes read into the digest, so the
// progress reaches the total only once the file is checked, keeps moving while the last of it
// is read, and falls by no more than a failed attempt's own bytes.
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

// The ranges a parallel download fetches, in file order: split_ranges up to 256 MiB; a larger
// file in pieces of at least 64 MiB (at most 64 pieces), still four at a time, each part
// taking the next piece in file order. The bytes then arrive nearly in order and the digest,
// which must read them in order, keeps pace instead of reading three quarters of the file
// after the last byte has come.
std::vector<ByteRange> download_pieces(std::uint64_t total);

Outcome<void> download_range_once(const std::string& url, const std::filesystem::path& partial, ByteRange range,
                                  std::uint64_t total, std::atomic<std::uint64_t>& counter,
                                  const std::atomic<bool>* cancel);
Outcome<void> download_range(const std::string& url, const std::filesystem::path& partial, ByteRange range,
                             std::uint64_t total, std::atomic<std::uint64_t>& counter, const std::atomic<bool>* cancel);

// The file's SHA-256 as lowercase hexadecimal; the first part failure in part order, or
// "téléchargement annulé" (after its one done progress) when cancelled. The caller deletes the
// partial file on failure.
Outcome<std::string> download_parallel(const DownloadContext& ctx, std::string_view kind, const std::string& url,
                                const std::filesystem::path& partial, std::uint64_t total,
                                std::optional<DownloadScale> scale);

}  // namespace quorel::download
