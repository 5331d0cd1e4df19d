/*
 * Blocks until a spawned server reports itself ready, then can send it one tiny chat request. The
 * wait alternates the caller's liveness check with a health probe, so a dead child ends it early.
 * The warm-up builds one non-streaming request and turns a transport error or a status outside 2xx
 * into a failure text.
 */
#include "runtime/readiness.hpp"

#include <algorithm>
#include <format>
#include <thread>

#include "runtime/health.hpp"
#include "util/http.hpp"
#include "util/http_status.hpp"
#include "util/json.hpp"

namespace quorel::runtime {
using namespace std::chrono_literals;

Outcome<void> wait_until_ready(std::uint16_t port, std::chrono::milliseconds deadline,
                               const std::function<Outcome<void>()>& still_loading) {
  http::Request req;
  req.url = std::format("http://127.0.0.1:{}/health", port);
  req.connect_timeout_ms = 2'000;
  req.total_timeout_ms = 3'000;
  req.max_body = 1 << 20;
  const auto started = std::chrono::steady_clock::now();
  // A server that is ready at once answers within a few milliseconds of its spawn, so the
  // first pauses are short; slow loads settle on one probe every 300 ms.
  auto pause = 5ms;
  while (true) {
    // Tested only between probes, so the wait can pass the deadline by about one probe (3 s) and
    // one pause.
    if (std::chrono::steady_clock::now() - started > deadline) return fail(load_timeout_text);
    // Asked before the probe, so an answer on the port does not count once the caller's child is
    // gone.
    if (auto alive = still_loading(); !alive) return alive;
    if (auto res = http::perform(req); res && health_is_ready(static_cast<std::uint16_t>(res->status), res->body))
      return {};
    std::this_thread::sleep_for(pause);
    // The pauses run 5, 10, 20, 40, 80, 160, then 300 ms, since 320 is capped.
    pause = std::min<std::chrono::milliseconds>(pause * 2, 300ms);
  }
}

Status warm_chat_path(std::uint16_t port, const std::string& api_key) {
  Json body = Json::object();
  body["max_tokens"] = 1;
  body["messages"] = Json::array({Json{{"content", "Vous êtes Quorel."}, {"role", "system"}},
                                  Json{{"content", "."}, {"role", "user"}}});
  body["model"] = "local";
  body["stream"] = false;
  body["temperature"] = 0.0;

  http::Request req;
  req.method = "POST";
  req.url = std::format("http://127.0.0.1:{}/v1/chat/completions", port);
  req.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + api_key}};
  req.body = dump_compact(body);
  req.connect_timeout_ms = 5'000;
  req.total_timeout_ms = 120'000;
  req.max_body = 1 << 20;
  auto res = http::perform(req);
  if (!res) return fail(res.error());
  if (res->status >= 200 && res->status <= 299) return {};
  return fail(std::format("warmup HTTP {}: {}", http::status_line(res->status), res->body));
}

}  // namespace quorel::runtime
