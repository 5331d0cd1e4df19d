// One blocking HTTP exchange over libcurl. Callable from any thread; each call uses its own
// handle. Errors are the client's own text. Redirects are followed only when asked, and then
// to https only (or to loopback http, for tests).
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.hpp"

namespace quorel::http {

struct Response;

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // sent as given
  std::string body;
  std::string user_agent;
  long connect_timeout_ms = 30'000;
  long total_timeout_ms = 0;        // 0: none
  // 0: none. Bounds the wait for the final response head, never the body that follows.
  long head_timeout_ms = 0;
  long low_speed_bytes_per_s = 0;   // with low_speed_time_s: abort a stalled body
  long low_speed_time_s = 0;
  int max_redirects = 0;            // 0: redirects are not followed
  std::size_t max_body = SIZE_MAX;  // a larger body fails the request
  long buffer_size = 0;             // receive buffer in bytes (0: libcurl's default, 16 KiB)
  // When set, called once the final response head is in (redirect hops excluded), before any
  // body; return false to abort. `response` holds the status, headers and effective URL so far.
  std::function<bool(const Response& response)> on_head;
  // When set, the body is streamed here instead of kept; return false to abort.
  std::function<bool(std::string_view chunk)> on_body;
  // Polled about every 100 ms even when no data arrives; true aborts the request.
  std::function<bool()> should_abort;
};

struct Response {
  long status = 0;
  std::string effective_url;  // after redirects
  std::vector<std::pair<std::string, std::string>> headers;  // of the last response, names lower-case
  // The headers of the redirect responses that led to it, hop after hop (a hub may say on its
  // redirect what the file it points to is).
  std::vector<std::pair<std::string, std::string>> redirect_headers;
  std::string body;
  bool aborted = false;  // ended by on_body or should_abort

  // First value of a header (name compared case-insensitively).
  std::optional<std::string> header(std::string_view name) const;
};

// Blocks until the exchange ends. A status of 400 or more is a response, not an error; the
// error texts are libcurl's, or "redirection refusée vers {}" / "trop de redirections (plus de {})"
// / "réponse trop volumineuse (plus de {} octets)" / "délai dépassé ...".
Result<Response> perform(const Request& request);

// The redirect policy: https anywhere, plain http to loopback only.
bool redirect_allowed(std::string_view url);

}  // namespace quorel::http
