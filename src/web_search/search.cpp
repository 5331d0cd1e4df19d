/*
 * Turns a query into one page fetch and a list of hits. The cheap checks come first, so an offline
 * gate, an overlong query or a blank one ends the call before a request is built. The body gathers
 * in a local string through a callback, and is parsed only after a 2xx status.
 */
#include "web_search/search.hpp"

#include <format>

#include "network/endpoints.hpp"
#include "network/gate.hpp"
#include "util/http.hpp"
#include "util/http_status.hpp"
#include "util/text.hpp"
#include "util/url.hpp"
#include "web_search/text.hpp"

namespace quorel::web_search {
namespace {

constexpr long connect_timeout_ms = 5'000;
constexpr long total_timeout_ms = 12'000;
constexpr int max_redirects = 5;
constexpr const char* user_agent = "Quorel/0.1 (local assistant; +https://localhost/)";

// The page's first 4 MiB; a longer page is cut there rather than refused, as its results come first.
http::Request page_request(std::string url, std::string& body) {
  http::Request r;
  r.url = std::move(url);
  r.user_agent = user_agent;
  r.headers = {{"Accept", "text/html"}, {"Accept-Language", "fr-FR,fr;q=0.9,en;q=0.5"}};
  r.connect_timeout_ms = connect_timeout_ms;
  r.total_timeout_ms = total_timeout_ms;
  r.max_redirects = max_redirects;
  r.on_body = [&body](std::string_view chunk) {
    // The body never grows past max_page_bytes, so the subtraction can't wrap: with 10 bytes of
    // room, a 16-byte chunk adds 10 and the callback then returns false.
    body.append(chunk.substr(0, max_page_bytes - body.size()));
    return body.size() < max_page_bytes;
  };
  return r;
}

}  // namespace

Result<std::vector<WebHit>> search(const NetworkGate& gate, std::string_view query) {
  if (auto online = gate.require_online(); !online) return fail(online.error().text);
  if (text::count_chars(query) > max_query_chars) return fail("requête trop longue");
  const std::string q = sanitize_query(query);
  if (q.empty()) return std::vector<WebHit>{};

  const std::string url = std::format("{}/html/?q={}", url::trim_trailing_slashes(endpoints::web_search_url()),
                                      urlencoding_encode(q));
  // The request's callback holds a reference to this string, so it must outlive the transfer.
  std::string body;
  auto response = http::perform(page_request(url, body));
  if (!response) return fail(response.error());
  if (response->status < 200 || response->status > 299)
    return fail(std::format("recherche web indisponible ({})", http::status_line(response->status)));
  return parse_ddg_html(text::utf8_lossy(body), endpoints::web_search_site_url());
}

}  // namespace quorel::web_search
