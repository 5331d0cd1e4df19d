// Remote addresses: the build-time value, or the environment override read at start-up
// (mirrors and tests). An override is taken only when it is https, or plain http to loopback.
#pragma once
#include <string>
#include <string_view>

namespace quorel::endpoints {

std::string model_hub_url();            // QUOREL_MODEL_HUB_URL
std::string runtime_release_url();      // QUOREL_RUNTIME_RELEASE_URL (base, archive name appended)
std::string runtime_release_sha256();   // QUOREL_RUNTIME_RELEASE_SHA256
std::string update_site_url();          // QUOREL_UPDATE_SITE_URL
std::string web_search_url();           // QUOREL_WEB_SEARCH_URL
std::string web_search_site_url();      // QUOREL_WEB_SEARCH_SITE_URL

}  // namespace quorel::endpoints
