/*
 * Finds the latest published version with its download link, and tells whether it is newer than
 * the running build. check_app_update asks the network gate first, then fetch_update_info tries
 * the site's version.json and turns to the landing page when that yields nothing usable. A bad
 * manifest is not reported; once the gate has agreed, the errors a caller sees come from the
 * landing page. The link is only handed back, nothing is downloaded from it here.
 */
#include "update/check.hpp"

#include <format>

#include "build_config.hpp"
#include "network/endpoints.hpp"
#include "network/gate.hpp"
#include "update/landing.hpp"
#include "update/version.hpp"
#include "util/http.hpp"
#include "util/http_status.hpp"
#include "util/text.hpp"

namespace quorel {

Json to_json(const UpdateCheckResult& r) {
  Json out = Json::object();
  out["current"] = r.current;
  out["latest"] = r.latest;
  out["update_available"] = r.update_available;
  out["download_url"] = r.download_url;
  return out;
}

namespace update {
namespace {

// Applies to each request, so a manifest that times out followed by a slow landing page can take
// about 24 s.
constexpr long request_timeout_ms = 12'000;
constexpr int max_redirects = 10;
constexpr std::size_t max_body_bytes = 4 * 1024 * 1024;
// The manifest is flat; deeper nesting is refused before anything is built.
constexpr std::size_t max_manifest_depth = 64;

// One client setting for the whole check: our user agent, 12 s from connect to the last byte.
http::Request get(std::string url, std::string_view current) {
  http::Request r;
  r.url = std::move(url);
  r.user_agent = std::format("Quorel/{}", current);
  r.connect_timeout_ms = 0;  // bounded by the total time-out alone
  r.total_timeout_ms = request_timeout_ms;
  r.max_redirects = max_redirects;
  r.max_body = max_body_bytes;
  return r;
}

bool is_https_link(std::string_view url) { return url.size() > 7 && url.starts_with("https://"); }

// The manifest's version and link, or nullopt for any failure (the landing page then decides).
std::optional<UpdateInfo> from_manifest(std::string_view site, std::string_view current, const std::string& fallback) {
  auto response = http::perform(get(std::format("{}/version.json", site), current));
  // Stricter than the landing page, which is read for any status below 400.
  if (!response || response->status < 200 || response->status > 299) return std::nullopt;
  auto parsed = parse_json_within_depth(response->body, max_manifest_depth);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& doc = *parsed;
  auto version = doc.find("version");
  if (version == doc.end() || !version->is_string()) return std::nullopt;
  auto url = doc.find("url");
  // A missing or null link is accepted and the fallback used; a link of another type, such as a
  // number, discards the whole manifest, version included.
  if (url != doc.end() && !url->is_null() && !url->is_string()) return std::nullopt;

  std::string raw = version->get<std::string>();
  // " v1.4.0 " becomes "1.4.0". `latest` only views `raw`, so the result below makes its own
  // string.
  std::string_view latest = text::trim(raw);
  while (latest.starts_with('v')) latest.remove_prefix(1);
  if (latest.empty() || !parse_semver(latest)) return std::nullopt;

  std::string download = fallback;
  if (url != doc.end() && url->is_string()) {
    std::string link = url->get<std::string>();
    std::string_view trimmed = text::trim(link);
    // A link that is not https is ignored without rejecting the version; the fallback link then
    // stays.
    if (is_https_link(trimmed)) download = std::string(trimmed);
  }
  return UpdateInfo{std::string(latest), std::move(download)};
}

}  // namespace

Result<UpdateInfo> fetch_update_info(std::string_view current, std::string_view site_url) {
  const std::string fallback = std::format("{}/downloads/Quorel.dmg", site_url);
  if (auto manifest = from_manifest(site_url, current, fallback)) return std::move(*manifest);

  const std::string landing_url = std::format("{}/", site_url);
  auto response = http::perform(get(landing_url, current));
  if (!response) return fail(response.error());
  if (response->status >= 400)
    return fail(http::status_error_text(response->status, landing_url));
  std::string page = text::utf8_lossy(response->body);
  auto latest = extract_version_from_landing(page);
  // The page must give a version, but its link is optional: without one the fixed download path is
  // used.
  if (!latest) return fail(version_not_found_text);
  return UpdateInfo{std::move(*latest), extract_download_from_landing(page).value_or(fallback)};
}

Result<UpdateCheckResult> check_app_update(const NetworkGate& gate) {
  // Must stay ahead of the fetch, so that a refusal by the gate sends no request.
  if (auto online = gate.require_online(); !online) return fail(online.error().text);
  std::string current = build::version;
  auto info = fetch_update_info(current, endpoints::update_site_url());
  if (!info) return fail(info.error());
  // Compared before the return moves both strings away.
  bool newer = is_newer_version(info->latest, current);
  return UpdateCheckResult{std::move(current), std::move(info->latest), newer, std::move(info->download_url)};
}

}  // namespace update
}  // namespace quorel
