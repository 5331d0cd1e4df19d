/*
 * Judges a health answer in stages: status code, loading markers in the raw text, then the JSON
 * status field. The probe feeds it one short local request.
 */
#include "runtime/health.hpp"

#include <format>

#include "util/http.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace quorel::runtime {

bool health_is_ready(std::uint16_t status, std::string_view body) {
  if (status < 200 || status > 299) return false;
  const std::string lowered = text::ascii_lower(body);
  // Searching the raw text also catches markers in nested objects or in a body that is not JSON.
  for (std::string_view marker : {R"("status":"loading")", R"("status": "loading")", "loading model"})
    if (lowered.find(marker) != std::string::npos) return false;

  Json parsed = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  // A 2xx answer without a readable status counts as ready: plain "OK" passes, while
  // {"status":"error"} fails below.
  if (parsed.is_discarded() || !parsed.is_object()) return true;
  auto it = parsed.find("status");
  if (it == parsed.end() || !it->is_string()) return true;
  const std::string value = text::ascii_lower(it->get<std::string>());
  for (std::string_view ok : {"ok", "idle", "ready", "healthy", "running"})
    if (value == ok) return true;
  return false;
}

bool probe_health(std::uint16_t port) {
  http::Request req;
  req.url = std::format("http://127.0.0.1:{}/health", port);
  req.connect_timeout_ms = 2'000;
  req.total_timeout_ms = 3'000;
  req.max_body = 1 << 20;
  auto res = http::perform(req);
  if (!res) return false;
  return health_is_ready(static_cast<std::uint16_t>(res->status), res->body);
}

}  // namespace quorel::runtime
