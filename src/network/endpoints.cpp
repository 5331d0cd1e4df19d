#include "network/endpoints.hpp"

#include <cstdlib>

#include "build_config.hpp"
#include "util/url.hpp"

namespace quorel::endpoints {
namespace {

// An override that is not an allowed address is ignored rather than trusted.
std::string from_env(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  if (value && *value && url::is_https_or_loopback_http(value)) return value;
  return fallback;
}

}  // namespace

std::string model_hub_url() { return from_env("QUOREL_MODEL_HUB_URL", build::model_hub_url); }
std::string runtime_release_url() { return from_env("QUOREL_RUNTIME_RELEASE_URL", build::runtime_release_base_url); }
std::string runtime_release_sha256() {
  const char* value = std::getenv("QUOREL_RUNTIME_RELEASE_SHA256");
  return value && *value ? value : build::runtime_release_sha256;
}
// Paths are joined to the site with "/", so an override ending in one drops it.
std::string update_site_url() {
  return url::trim_trailing_slashes(from_env("QUOREL_UPDATE_SITE_URL", build::update_site_url));
}
std::string web_search_url() { return from_env("QUOREL_WEB_SEARCH_URL", build::web_search_url); }
std::string web_search_site_url() { return from_env("QUOREL_WEB_SEARCH_SITE_URL", build::web_search_site_url); }

}  // namespace quorel::endpoints
