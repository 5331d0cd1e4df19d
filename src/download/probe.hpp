// The probe: one GET of "bytes=0-0" that learns a file's size and whether ranges are served.
#pragma once
#include <cstdint>
#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "download/file_version.hpp"
#include "util/http.hpp"
#include "util/error.hpp"

namespace quorel::download {

struct DownloadProbe {
  std::optional<std::uint64_t> total;
  std::string final_url;  // after redirects
  bool ranged = false;
  // The file's SHA-256 (lowercase hexadecimal) when the hub names it: "x-linked-etag" holding
  // 64 hexadecimal characters inside its quotes, on the answer or on a redirect before it.
  std::optional<std::string> sha256;
  // "x-linked-size", on the answer or on a redirect before it: the file's length as the hub
  // announces it.
  std::optional<std::uint64_t> linked_size;
  // The version the answer carries, which every ranged part of the download must match.
  FileVersion version;
};

// A decimal number that fits in 64 bits, one leading '+' allowed, nothing trimmed; none for
// any other text or for a byte outside visible ASCII and tab.
std::optional<std::uint64_t> parse_header_u64(std::string_view value);
std::optional<std::uint64_t> header_u64(const http::Response& response, std::string_view name);

// True when one comma-separated item of Accept-Ranges is exactly "bytes".
bool accepts_byte_ranges(const http::Response& response);

// The rules applied to the probe's answer (status and headers).
DownloadProbe read_probe(const http::Response& response);

// Errors: "sonde téléchargement: {}" with the client's text; "téléchargement annulé" (kind
// cancelled) when the cancel flag (may be null) is set meanwhile. Does not consult the offline flag.
Outcome<DownloadProbe> probe_download(const std::string& url, const std::atomic<bool>* cancel);

}  // namespace quorel::download
