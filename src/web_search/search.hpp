// The command search_web: one GET of the search service's HTML page, parsed into at most five
// hits. Runs on a task thread and shares nothing but the read of the offline flag. The page is
// read up to 4 MiB (the rest is ignored) as lossy UTF-8; at most 5 redirects, to https only
// (plain http to loopback, for tests). Nothing is retried or stored.
#pragma once
#include <string_view>
#include <vector>

#include "util/result.hpp"
#include "web_search/results.hpp"

namespace quorel {
struct NetworkGate;
}

namespace quorel::web_search {

inline constexpr std::size_t max_query_chars = 500;
inline constexpr std::size_t max_page_bytes = 4 * 1024 * 1024;

// Errors: the offline text, "requête trop longue", "recherche web indisponible ({})" with the
// status and its reason, or the HTTP client's text. A blank query answers no hit, offline or not
// aside, without any request. Reads the service addresses at every call.
Result<std::vector<WebHit>> search(const NetworkGate& gate, std::string_view query);

}  // namespace quorel::web_search
