/*
 * Runs a request as a series of libcurl transfers, one per redirect hop, all on one easy handle.
 * perform sets up each hop and run_hop drives it, while the callbacks fill the Response and leave
 * flags in the Exchange that tell run_hop why a transfer stopped. After each hop perform either
 * returns or changes the address, and if need be the method, and goes round again. The callbacks
 * run on the calling thread, inside curl_multi_perform, so the Exchange needs no lock.
 */
#include "util/http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <format>
#include <memory>
#include <mutex>

#include "util/text.hpp"
#include "util/url.hpp"

namespace quorel::http {
namespace {

using Clock = std::chrono::steady_clock;

// libcurl wants one global init before handles are made from several threads.
void global_init_once() {
  // Threads arriving during the first call wait until the initialisation has ended.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Also drops the line ending that libcurl leaves on header lines, so the blank line closing a head
// becomes empty.
std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// "scheme://authority" of an absolute URL, lower-cased: where credentials may be sent.
std::string origin_of(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return text::ascii_lower(url);
  auto host_end = url.find_first_of("/?#", scheme_end + 3);
  return text::ascii_lower(url.substr(0, host_end));
}

// One hop's state, shared with libcurl's callbacks.
struct Exchange {
  const Request* request = nullptr;
  Response* response = nullptr;
  CURL* easy = nullptr;
  bool follow = false;        // redirects of this call are followed
  long head_status = 0;       // status of the response being received
  bool head_done = false;     // the final response head is complete
  bool discard_body = false;  // a redirect's body, never shown to the caller
  // Set by on_write, so that run_hop can tell this refusal from a stop by on_body: libcurl reports
  // both as a write error.
  bool too_large = false;
  bool body_aborted = false;  // on_body said stop
  // Body bytes accepted so far, counted even when on_body takes them and Response::body stays
  // empty.
  std::size_t body_bytes = 0;
};

// libcurl calls this once per header line, without a terminating zero. Returning anything but the
// line's length ends the transfer with a write error.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // A new response begins (interim 1xx, a redirect hop or the final one): keep only its headers.
    ex->response->headers.clear();
    ex->head_done = false;
    auto sp = line.find(' ');
    // The three characters after the first space are the status: "HTTP/1.1 404 Not Found" gives
    // 404. A line without a space gives 0.
    ex->head_status = sp == std::string_view::npos ? 0 : std::atol(std::string(line.substr(sp + 1, 3)).c_str());
    return line.size();
  }
  std::string_view bare = trim_ows(line);
  if (bare.empty()) {
    // An interim 1xx head leaves head_done false, so the head timeout keeps running until the real
    // response arrives.
    if (ex->head_status >= 200) ex->head_done = true;
    // A redirect without a Location header cannot be followed, so its body goes to the caller like
    // that of an ordinary response.
    ex->discard_body = ex->follow && is_redirect_status(ex->head_status) &&
                       ex->response->header("location").has_value();
    if (ex->head_done && !ex->discard_body && ex->request->on_head) {
      // perform fills in the status and address only after the hop, which is too late for on_head,
      // so they are set here first.
      ex->response->status = ex->head_status;
      char* effective = nullptr;
      curl_easy_getinfo(ex->easy, CURLINFO_EFFECTIVE_URL, &effective);
      if (effective) ex->response->effective_url = effective;
      if (!ex->request->on_head(*ex->response)) {
        ex->body_aborted = true;
        return 0;
      }
    }
    return line.size();
  }
  auto colon = bare.find(':');
  if (colon == std::string_view::npos) return line.size();
  ex->response->headers.emplace_back(text::ascii_lower(trim_ows(bare.substr(0, colon))), std::string(trim_ows(bare.substr(colon + 1))));
  return line.size();
}

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  std::size_t n = size * count;
  // Reporting the bytes as consumed lets the redirect's transfer end normally instead of failing.
  if (ex->discard_body) return n;
  // The second test catches a sum that wraps around, which the first would miss. A chunk that
  // would pass the limit is refused whole, though earlier chunks may already have reached on_body.
  if (ex->body_bytes + n > ex->request->max_body || ex->body_bytes + n < ex->body_bytes) {
    ex->too_large = true;
    return 0;
  }
  ex->body_bytes += n;
  if (ex->request->on_body) {
    if (!ex->request->on_body(std::string_view(data, n))) {
      ex->body_aborted = true;
      return 0;
    }
    return n;
  }
  ex->response->body.append(data, n);
  return n;
}

// A non-zero return makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK, which run_hop
// reports as aborted rather than as an error.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* ex = static_cast<Exchange*>(user);
  return ex->request->should_abort && ex->request->should_abort() ? 1 : 0;
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

enum class HopEnd { done, aborted };

// One request/response hop, driven through a multi handle so that should_abort is polled at
// least every 100 ms even while the peer sends nothing.
Result<HopEnd> run_hop(CURL* easy, Exchange& ex, const Request& req, Clock::time_point started) {
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!multi) return fail("impossible de créer le client HTTP");
  curl_multi_add_handle(multi.get(), easy);
  // Declared after the multi handle and so destroyed before it: on every return path the easy
  // handle is detached before the multi handle is cleaned up, and can serve the next hop.
  struct Detach {
    CURLM* m;
    CURL* e;
    ~Detach() { curl_multi_remove_handle(m, e); }
  } detach{multi.get(), easy};

  for (;;) {
    int running = 0;
    CURLMcode mc = curl_multi_perform(multi.get(), &running);
    if (mc != CURLM_OK) return fail(curl_multi_strerror(mc));
    if (running == 0) break;
    if (req.should_abort && req.should_abort()) return HopEnd::aborted;
    // `started` is the beginning of perform, not of this hop: with a limit of 5000 ms, a redirect
    // that took 3000 leaves 2000 for the next head.
    if (req.head_timeout_ms > 0 && !ex.head_done &&
        Clock::now() - started > std::chrono::milliseconds(req.head_timeout_ms))
      return fail(std::format("délai dépassé en attente de la réponse ({} ms)", req.head_timeout_ms));
    // Returns early when the socket has activity; the 100 ms cap is what brings the loop back to
    // the abort and timeout tests on a silent connection.
    mc = curl_multi_poll(multi.get(), nullptr, 0, 100, nullptr);
    if (mc != CURLM_OK) return fail(curl_multi_strerror(mc));
  }

  int left = 0;
  CURLcode code = CURLE_OK;
  while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
    if (msg->msg == CURLMSG_DONE) code = msg->data.result;
  }
  // The order matters: the caller's own stop comes first, then the size limit, and only then
  // libcurl's text, which would otherwise describe both as a mere write error.
  if (code == CURLE_ABORTED_BY_CALLBACK || (code == CURLE_WRITE_ERROR && ex.body_aborted)) return HopEnd::aborted;
  if (ex.too_large) return fail(std::format("réponse trop volumineuse (plus de {} octets)", req.max_body));
  if (code != CURLE_OK) return fail(curl_easy_strerror(code));
  return HopEnd::done;
}

}  // namespace

std::optional<std::string> Response::header(std::string_view name) const {
  std::string key = text::ascii_lower(name);
  // on_header stores names in lower case, so only the requested name needs converting.
  for (const auto& [k, v] : headers)
    if (k == key) return v;
  return std::nullopt;
}

bool redirect_allowed(std::string_view url) { return url::is_https_or_loopback_http(url); }

Result<Response> perform(const Request& request) {
  global_init_once();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return fail("impossible de créer le client HTTP");
  CURL* h = easy.get();

  Response response;
  Exchange ex;
  ex.request = &request;
  ex.easy = h;
  ex.response = &response;
  ex.follow = request.max_redirects > 0;

  const auto started = Clock::now();
  std::string url = request.url;
  std::string method = request.method;
  // An empty POST, PUT or PATCH still announces a body of length zero; other methods send one only
  // when there are bytes.
  bool send_body = !request.body.empty() || method == "POST" || method == "PUT" || method == "PATCH";
  // Hops are compared with this first origin, not with the previous hop, so a chain that leaves
  // and comes back gets its credentials again on return.
  const std::string first_origin = origin_of(url);

  for (int hop = 0;; ++hop) {
    // Clears the options of the previous hop, including pointers to its freed header list, so
    // whatever a hop needs must be set again inside this loop.
    curl_easy_reset(h);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);  // each hop is checked below
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, request.connect_timeout_ms);
    if (request.total_timeout_ms > 0) {
      auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
      // The hops share one budget: 12000 ms with 5000 spent leaves 7000. Zero must not reach
      // libcurl, which would take it as no timeout at all.
      long remaining = request.total_timeout_ms - static_cast<long>(spent);
      if (remaining <= 0) return fail(std::format("délai dépassé ({} ms)", request.total_timeout_ms));
      curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, remaining);
    }
    if (request.low_speed_time_s > 0) {
      curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, request.low_speed_bytes_per_s);
      curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, request.low_speed_time_s);
    }
    if (request.buffer_size > 0) curl_easy_setopt(h, CURLOPT_BUFFERSIZE, request.buffer_size);
    if (!request.user_agent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, request.user_agent.c_str());

    // Credentials never travel to another origin than the one the caller addressed.
    bool same_origin = origin_of(url) == first_origin;
    // libcurl keeps the pointer without copying the list, so the list has to live until run_hop
    // has returned.
    std::unique_ptr<curl_slist, ListDeleter> list;
    for (const auto& [name, value] : request.headers) {
      std::string n = text::ascii_lower(name);
      if (!same_origin && (n == "authorization" || n == "cookie" || n == "proxy-authorization")) continue;
      // Once a redirect has turned the request into one without a body, headers describing that
      // body would be false.
      if (!send_body && (n == "content-type" || n == "content-length")) continue;
      // libcurl drops a header written "Name:" with nothing after it; "Name;" is its form for
      // sending an empty value.
      std::string line = value.empty() ? name + ";" : name + ": " + value;
      curl_slist* next = curl_slist_append(list.get(), line.c_str());
      if (!next) return fail("impossible de créer le client HTTP");
      // Append returns the head of the same list, so ownership is released first; a plain reset
      // would free the list just extended. On failure the old list is still owned and gets freed.
      list.release();
      list.reset(next);
    }
    if (list) curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());

    if (method == "GET") {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    if (send_body) {
      // The explicit size lets a body contain zero bytes. The bytes are not copied by libcurl, so
      // request.body must stay unchanged during the call.
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.c_str());
    }

    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
    // Without this libcurl would not call on_progress.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ex);

    response.headers.clear();
    ex.head_status = 0;
    ex.head_done = false;
    ex.discard_body = false;

    auto end = run_hop(h, ex, request, started);
    if (!end) return fail(end.error());
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    response.status = status;
    char* effective = nullptr;
    curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
    response.effective_url = effective ? effective : url;
    if (*end == HopEnd::aborted) {
      // An abort is returned as a successful Result, with whatever had arrived so far; callers
      // have to test `aborted`.
      response.aborted = true;
      return response;
    }

    char* location = nullptr;
    // libcurl gives the target as an absolute address, even for a relative Location. The string
    // belongs to the handle, hence the copy below before the next reset.
    curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
    if (!ex.follow || !is_redirect_status(status) || !location) return response;
    // hop starts at 0: with max_redirects at 2, two redirects are followed and a third fails.
    if (hop >= request.max_redirects) return fail(std::format("trop de redirections (plus de {})", request.max_redirects));
    std::string next = location;
    if (!redirect_allowed(next)) return fail(std::format("redirection refusée vers {}", next));
    // As browsers do: a 303, or a 301/302 after a POST, continues as a GET without body.
    if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
      // A HEAD stays a HEAD even after a 303. A 307 or 308 does not come here, so it keeps both
      // method and body.
      if (method != "HEAD") method = "GET";
      send_body = false;
    }
    // Done before the next round, which clears the headers; those of the last response are not
    // moved and stay in `headers`.
    std::move(response.headers.begin(), response.headers.end(), std::back_inserter(response.redirect_headers));
    url = std::move(next);
  }
}

}  // namespace quorel::http
