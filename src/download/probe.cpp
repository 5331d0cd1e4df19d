/*
 * Requests a file's first byte and reads from the answer's headers its size, its version, whether
 * it can be fetched in ranges and, when named, its SHA-256. One function runs the exchange and
 * hands the response to another that only interprets it. Header numbers pass through one strict
 * parser, so a malformed size counts as absent instead of failing the probe.
 */
#include "download/probe.hpp"

#include <format>

#include "download/sha256.hpp"
#include "download/steps.hpp"

namespace quorel::download {

std::optional<std::uint64_t> parse_header_u64(std::string_view value) {
  for (char c : value) {
    auto u = static_cast<unsigned char>(c);
    if (!((u >= 32 && u <= 126) || u == '\t')) return std::nullopt;
  }
  // A single sign is dropped: "+5" gives 5, "+" alone is left empty and gives none, and "++5"
  // fails at the second sign.
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since unsigned overflow would wrap silently. With n at
    // 1844674407370955161 a digit 5 still fits and gives UINT64_MAX, while a 6 is refused.
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

std::optional<std::uint64_t> header_u64(const http::Response& response, std::string_view name) {
  auto value = response.header(name);
  if (!value) return std::nullopt;
  return parse_header_u64(*value);
}

bool accepts_byte_ranges(const http::Response& response) {
  auto value = response.header("accept-ranges");
  if (!value) return false;
  for (char c : *value) {
    auto u = static_cast<unsigned char>(c);
    if (!((u >= 32 && u <= 126) || u == '\t')) return false;
  }
  std::string_view rest = *value;
  for (;;) {
    auto comma = rest.find(',');
    // Without a comma the count is npos and the item is all that remains, so the last item is
    // checked too. In "none, bytes" the second item loses its leading space before the comparison.
    std::string_view item = rest.substr(0, comma);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (item == "bytes") return true;
    if (comma == std::string_view::npos) return false;
    rest.remove_prefix(comma + 1);
  }
}

namespace {

// A header the hub may send on the answer or on a redirect before it: the hop nearest to
// the file speaks for it.
std::optional<std::string> linked_header(const http::Response& response, std::string_view name) {
  if (auto value = response.header(name)) return value;
  for (auto it = response.redirect_headers.rbegin(); it != response.redirect_headers.rend(); ++it)
    if (it->first == name) return it->second;
  return std::nullopt;
}

}  // namespace

DownloadProbe read_probe(const http::Response& response) {
  DownloadProbe probe;
  probe.final_url = response.effective_url;
  probe.version = read_version(response);
  if (auto etag = linked_header(response, "x-linked-etag")) probe.sha256 = sha256_from_etag(*etag);
  if (auto size = linked_header(response, "x-linked-size")) probe.linked_size = parse_header_u64(*size);
  // Read from the answer alone, unlike linked_size above: a size sent only on a redirect fills
  // linked_size but affects neither total nor ranged.
  auto linked = header_u64(response, "x-linked-size");
  if (response.status == 206) {
    std::optional<std::uint64_t> full;
    if (auto range = response.header("content-range")) {
      auto slash = range->rfind('/');
      if (slash != std::string::npos) full = parse_header_u64(std::string_view(*range).substr(slash + 1));
    }
    probe.total = full ? full : linked;
    probe.ranged = true;
  } else {
    auto length = header_u64(response, "content-length");
    // A length of 0 or 1 may describe the one-byte request rather than the file, so the linked
    // size is taken instead, and the total stays empty if there is none.
    probe.total = (length && *length > 1) ? length : linked;
    probe.ranged = linked.has_value() || accepts_byte_ranges(response);
  }
  return probe;
}

Outcome<DownloadProbe> probe_download(const std::string& url, const std::atomic<bool>* cancel) {
  http::Request req = download_request(url, cancel);
  req.headers.emplace_back("Range", "bytes=0-0");
  // A 206 carries one byte; a server that ignores the range would send the whole file: stop
  // reading after the head has been seen.
  std::size_t seen = 0;
  req.on_body = [&seen](std::string_view chunk) {
    seen += chunk.size();
    return seen <= 1;
  };
  auto res = http::perform(req);
  if (!res) return fail(std::format("sonde téléchargement: {}", res.error()));
  // An abort alone is no failure, because on_body also stops the exchange when the range is
  // ignored, and the headers are still usable then. Only a set cancel flag makes it a
  // cancellation.
  if (res->aborted && cancel_requested(cancel)) return cancelled_failure();
  return read_probe(*res);
}

}  // namespace quorel::download
