/*
 * Finds the version and the download address by plain byte search; the HTML is not parsed. Both
 * meta lookups share content_after, which cuts a window at the marker and hands back what follows
 * the opening quote; the callers then decide where the value ends. A version that the meta element
 * does not yield is looked for in the visible text. The intermediate views point into the page, so
 * each result is copied into a string before it is returned.
 */
#include "update/landing.hpp"

#include "update/version.hpp"

namespace quorel::update {
namespace {

constexpr std::string_view version_marker = "quorel-app-version";
constexpr std::string_view download_marker = "quorel-download-url";
constexpr std::string_view content_open = "content=\"";
constexpr std::size_t version_window = 120;
constexpr std::size_t download_window = 200;

bool is_version_char(char c) { return (c >= '0' && c <= '9') || c == '.'; }

// The text right after the first `content="` in the window starting at the marker.
std::optional<std::string_view> content_after(std::string_view page, std::string_view marker, std::size_t window) {
  // Only the first occurrence of the marker counts: if no content attribute follows it within the
  // window, a later occurrence is not tried.
  std::size_t at = page.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view win = page.substr(at, window);
  std::size_t open = win.find(content_open);
  if (open == std::string_view::npos) return std::nullopt;
  return win.substr(open + content_open.size());
}

std::optional<std::string> version_from_meta(std::string_view page) {
  auto rest = content_after(page, version_marker, version_window);
  if (!rest) return std::nullopt;
  std::size_t n = 0;
  while (n < rest->size() && is_version_char((*rest)[n])) ++n;
  std::string_view found = rest->substr(0, n);
  // A value such as "v1.2" gives an empty run of digits here, so it is refused and the visible
  // text gets its turn.
  if (!parse_semver(found)) return std::nullopt;
  return std::string(found);
}

std::optional<std::string> version_from_text(std::string_view page) {
  constexpr std::string_view word = "Version ";
  for (std::size_t at = page.find(word); at != std::string_view::npos; at = page.find(word, at + word.size())) {
    std::size_t start = at + word.size();
    // Skips phrases such as "Version history"; the search resumes after the word.
    if (start >= page.size() || page[start] < '0' || page[start] > '9') continue;
    std::size_t end = start;
    while (end < page.size() && is_version_char(page[end])) ++end;
    // In "Version 1.4.2." the run takes the closing full stop too, and the loop below cuts it back
    // to "1.4.2".
    std::string_view found = page.substr(start, end - start);
    while (found.ends_with('.')) found.remove_suffix(1);
    if (parse_semver(found)) return std::string(found);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> extract_version_from_landing(std::string_view page) {
  if (auto meta = version_from_meta(page)) return meta;
  return version_from_text(page);
}

std::optional<std::string> extract_download_from_landing(std::string_view page) {
  auto rest = content_after(page, download_marker, download_window);
  if (!rest) return std::nullopt;
  std::size_t close = rest->find('"');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view url = rest->substr(0, close);
  if (url.size() <= 7 || !url.starts_with("https://")) return std::nullopt;
  return std::string(url);
}

}  // namespace quorel::update
