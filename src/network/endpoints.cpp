#include "network/endpoints.hpp"

#include <cstdlib>

#include "build_config.hpp"

namespace quorel::endpoints {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// An override that is not an allowed address is ignored rather than trusted.
std::string from_env(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  if (value && *value && is_allowed_remote(value)) return value;
  return fallback;
}

}  // namespace

bool is_loopback_http(std::string_view url) {
  std::string u = lower(url);
  for (std::string_view prefix : {"http://127.0.0.1", "http://[::1]", "http://localhost"}) {
    if (!u.starts_with(prefix)) continue;
    // The host must end the authority, with at most a numeric port after it:
    // "http://127.0.0.1:80@evil.org/" names evil.org, with 127.0.0.1 as a user name.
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

bool is_allowed_remote(std::string_view url) { return lower(url).starts_with("https://") || is_loopback_http(url); }

std::string model_hub_url() { return from_env("QUOREL_MODEL_HUB_URL", build::model_hub_url); }
std::string runtime_release_url() { return from_env("QUOREL_RUNTIME_RELEASE_URL", build::runtime_release_base_url); }
std::string runtime_release_sha256() {
  const char* value = std::getenv("QUOREL_RUNTIME_RELEASE_SHA256");
  return value && *value ? value : build::runtime_release_sha256;
}
// Paths are joined to the site with "/", so an override ending in one drops it.
std::string update_site_url() {
  std::string site = from_env("QUOREL_UPDATE_SITE_URL", build::update_site_url);
  while (site.ends_with('/')) site.pop_back();
  return site;
}
std::string web_search_url() { return from_env("QUOREL_WEB_SEARCH_URL", build::web_search_url); }
std::string web_search_site_url() { return from_env("QUOREL_WEB_SEARCH_SITE_URL", build::web_search_site_url); }

}  // namespace quorel::endpoints
