// Remote addresses: the build-time value, or the environment override read at start-up
// (mirrors and tests). Plain http is accepted only for loopback hosts.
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

// https://, or http:// to 127.0.0.1, ::1 or localhost.
bool is_allowed_remote(std::string_view url);
bool is_loopback_http(std::string_view url);

}  // namespace quorel::endpoints
