// The update check: the site's manifest "/version.json", else its landing page. Runs on a task
// thread; shares nothing but the read of the offline gate, so two checks may run together.
// At most two requests, each bounded by 12 seconds and a 4 MiB body; redirects only to https
// (plain http to loopback only). Nothing is stored and no event is sent.
#pragma once
#include <string>
#include <string_view>

#include "util/json.hpp"
#include "util/result.hpp"

namespace quorel {

struct NetworkGate;

struct UpdateInfo {
  std::string latest;
  std::string download_url;
};

struct UpdateCheckResult {
  std::string current;
  std::string latest;
  bool update_available = false;
  std::string download_url;
};

Json to_json(const UpdateCheckResult& r);

namespace update {

inline constexpr const char* version_not_found_text = "version introuvable sur le site";

// Every failure of the manifest leads silently to the landing page; the landing page's
// failures are the errors (the client's text, or "version introuvable sur le site").
Result<UpdateInfo> fetch_update_info(std::string_view current, std::string_view site_url);

// Offline: the offline message before any request. Reads the site address at every call.
Result<UpdateCheckResult> check_app_update(const NetworkGate& gate);

}  // namespace update
}  // namespace quorel
