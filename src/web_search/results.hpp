// The result page of the HTML web search, read with fixed text markers in one forward scan.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"

namespace quorel::web_search {

struct WebHit {
  std::string title;    // at most 160 characters, never empty
  std::string url;      // starts with "http://" or "https://"
  std::string snippet;  // at most 280 characters, may be empty
};

Json to_json(const WebHit& hit);  // {"title", "url", "snippet"}

inline constexpr std::size_t max_hits = 5;

// At most 5 hits in page order from a page of valid UTF-8. A result is the element whose
// class is "result__a": its address (the target of a "uddg=" redirect link, a protocol-relative
// link in https, a site-relative one after `site_url`), its link text, and the text of the
// element classed "result__snippet" that follows before the next result, if any.
std::vector<WebHit> parse_ddg_html(std::string_view page, std::string_view site_url);

}  // namespace quorel::web_search
