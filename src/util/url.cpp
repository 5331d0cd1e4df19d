/*
 * Checks and trims URL texts by plain string comparison, without parsing them, and returns new
 * strings or plain answers.
 */
#include "util/url.hpp"

#include "util/text.hpp"

namespace quorel::url {

std::string trim_trailing_slashes(std::string_view url) {
  while (url.ends_with('/')) url.remove_suffix(1);
  return std::string(url);
}

bool is_loopback_http(std::string_view url) {
  const std::string u = text::ascii_lower(url);
  for (std::string_view prefix : {"http://127.0.0.1", "http://[::1]", "http://localhost"}) {
    if (!u.starts_with(prefix)) continue;
    // The host must end the authority, with at most a numeric port after it.
    std::string_view rest = std::string_view(u).substr(prefix.size());
    std::string_view authority_rest = rest.substr(0, rest.find_first_of("/?#"));
    if (authority_rest.empty()) return true;
    if (authority_rest.front() != ':') return false;
    for (char c : authority_rest.substr(1))
      if (c < '0' || c > '9') return false;
    return true;
  }
  return false;
}

bool is_https_or_loopback_http(std::string_view url) {
  return text::ascii_lower(url.substr(0, 8)) == "https://" || is_loopback_http(url);
}

}  // namespace quorel::url
