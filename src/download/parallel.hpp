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
#include "download/file_version.hpp"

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

// What the parts of one download share beside their ranges: the user's cancel flag, the flag
// that ends every part once one met a failure no retry cures, and the version of the file the
// probe saw (asked for by If-Range, checked on every answer).
struct PartControl {
  const std::atomic<bool>* cancel = nullptr;
  const std::atomic<bool>* abandon = nullptr;
  FileVersion version;
  PartControl(const std::atomic<bool>* cancel_flag = nullptr) : cancel(cancel_flag) {}
  PartControl(const std::atomic<bool>* cancel_flag, const std::atomic<bool>* abandon_flag, FileVersion file)
      : cancel(cancel_flag), abandon(abandon_flag), version(std::move(file)) {}
};

// An answer of another version of the file (its validators differ from the probe's, or a 200
// to the If-Range request) fails with download_changed_text (kind changed); a body shorter than
// the range with kind truncated; a full disk with kind disk_full. download_range retries up to
// 3 attempts while worth_another_attempt (steps.hpp) says so.
Outcome<void> download_range_once(const std::string& url, const std::filesystem::path& partial, ByteRange range,
                                  std::uint64_t total, std::atomic<std::uint64_t>& counter, const PartControl& control);
Outcome<void> download_range(const std::string& url, const std::filesystem::path& partial, ByteRange range,
                             std::uint64_t total, std::atomic<std::uint64_t>& counter, const PartControl& control);

// The file's SHA-256 as lowercase hexadecimal; or "téléchargement annulé" (after its one done
// progress) when cancelled; or a failure no retry cures (disk full, the file changed), which
// stops the other parts at once; or else the first part failure in part order. The caller
// deletes the partial file on failure.
Outcome<std::string> download_parallel(const DownloadContext& ctx, std::string_view kind, const std::string& url,
                                const std::filesystem::path& partial, std::uint64_t total, const FileVersion& version,
                                std::optional<DownloadScale> scale);

}  // namespace quorel::download
