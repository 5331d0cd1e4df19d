/*
 * Runs http::perform against a local HubServer that serves set files, redirects, hooks and stalled
 * bodies, then checks both the result and the requests the server logged. A finished exchange is a
 * success whatever its status, and so is one the caller stops, which is marked as aborted. Limits,
 * refused redirects and connection failures come back as errors with a text. The tests on stalled
 * or slow bodies use a second thread, which is joined before any fatal assertion. Redirect rules
 * and status phrases are also checked directly, without a server.
 */
#include "util/http.hpp"
#include "util/http_status.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/hub_server.hpp"

namespace quorel {
namespace {

using test::HubFile;
using test::HubReply;
using test::HubServer;

// Fields other than the URL keep their defaults, so each test sets just the options it is about.
http::Request get(std::string url) {
  http::Request r;
  r.url = std::move(url);
  return r;
}

TEST(Http, KeepsBodyAndLowerCasesHeaderNames) {
  HubServer hub;
  hub.add_file("/f", {.size = 1000, .linked_size = "1000"});
  auto res = http::perform(get(hub.url("/f")));
  ASSERT_TRUE(res) << res.error();
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, test::hub_bytes(0, 1000));
  EXPECT_EQ(res->header("X-Linked-Size"), "1000");
  // The stored names must already equal their lower-case form, while the lookup above works with
  // capitals. The cast to unsigned char is required because tolower is undefined for negative char
  // values.
  for (const auto& [name, value] : res->headers) EXPECT_EQ(name, [&] {
      std::string l = name;
      for (auto& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return l;
    }());
  EXPECT_FALSE(res->aborted);
}

TEST(Http, SendsMethodHeadersAndBody) {
  HubServer hub;
  // The hook sends the method and body back, so the reply itself shows what reached the server;
  // the headers are read from the server's log instead.
  hub.add_file("/echo", {.hook = [](const test::HubRequest& r, int) {
                           return HubReply{201, {{"X-Method", r.method}}, r.body};
                         }});
  http::Request req = get(hub.url("/echo"));
  req.method = "POST";
  req.body = R"({"a":1})";
  req.headers = {{"Content-Type", "application/json"}, {"X-Api", "k"}};
  req.user_agent = "Quorel/test";
  auto res = http::perform(req);
  ASSERT_TRUE(res) << res.error();
  EXPECT_EQ(res->status, 201);
  EXPECT_EQ(res->body, req.body);
  EXPECT_EQ(res->header("x-method"), "POST");
  auto logged = hub.requests().at(0);
  // Names are compared exactly, so the headers must arrive with the capitals they were given. An
  // absent header gives an empty string and fails the comparison.
  auto find = [&](std::string_view n) {
    for (const auto& [k, v] : logged.headers)
      if (k == n) return v;
    return std::string();
  };
  EXPECT_EQ(find("X-Api"), "k");
  EXPECT_EQ(find("User-Agent"), "Quorel/test");
  EXPECT_EQ(find("Content-Type"), "application/json");
}

// Callers have to look at the status themselves: a 404 doesn't turn the result into an error.
TEST(Http, ErrorStatusIsAResponse) {
  HubServer hub;
  auto res = http::perform(get(hub.url("/missing")));
  ASSERT_TRUE(res) << res.error();
  EXPECT_EQ(res->status, 404);
}

TEST(Http, StreamsBodyWithoutKeepingIt) {
  HubServer hub;
  hub.add_file("/big", {.size = 3'000'000});
  std::string got;
  http::Request req = get(hub.url("/big"));
  // With on_body set, the pieces go to the callback in order and the response body stays empty.
  // Returning true asks for more.
  req.on_body = [&](std::string_view chunk) {
    got.append(chunk);
    return true;
  };
  auto res = http::perform(req);
  ASSERT_TRUE(res) << res.error();
  EXPECT_TRUE(res->body.empty());
  EXPECT_EQ(got, test::hub_bytes(0, 3'000'000));
}

TEST(Http, OnBodyFalseAbortsTheExchange) {
  HubServer hub;
  hub.add_file("/big", {.size = 3'000'000});
  http::Request req = get(hub.url("/big"));
  req.on_body = [](std::string_view) { return false; };
  auto res = http::perform(req);
  // Stopping from the callback is the caller's choice, so the result is a success with aborted
  // set, not an error.
  ASSERT_TRUE(res) << res.error();
  EXPECT_TRUE(res->aborted);
}

TEST(Http, BodyOverTheCapFails) {
  HubServer hub;
  hub.add_file("/f", {.size = 5000});
  http::Request req = get(hub.url("/f"));
  // The cap is inclusive: a body of 5000 bytes fails with 4999 and passes with 5000.
  req.max_body = 4999;
  auto res = http::perform(req);
  ASSERT_FALSE(res);
  EXPECT_NE(res.error().find("trop volumineuse"), std::string::npos) << res.error();
  req.max_body = 5000;
  EXPECT_TRUE(http::perform(req));
}

TEST(Http, FollowsLoopbackRedirectChainAndKeepsLastHeaders) {
  HubServer hub;
  hub.add_file("/final", {.size = 10, .linked_size = "10"});
  hub.add_redirect("/a", hub.url("/b"), 301);
  hub.add_redirect("/b", "/final", 307);  // relative location
  http::Request req = get(hub.url("/a"));
  // The chain has two hops, /a to /b and /b to /final, so 2 is just enough and 1, tried below,
  // ends in an error.
  req.max_redirects = 2;
  req.headers = {{"Range", "bytes=0-0"}};
  auto res = http::perform(req);
  ASSERT_TRUE(res) << res.error();
  EXPECT_EQ(res->status, 206);
  EXPECT_EQ(res->effective_url, hub.url("/final"));
  EXPECT_EQ(res->body, test::hub_bytes(0, 1));
  // Headers of the earlier hops are dropped; otherwise the location sent by /a or /b would still
  // be found.
  EXPECT_FALSE(res->header("location"));
  EXPECT_EQ(hub.requests().back().range, "bytes=0-0");  // headers go along every hop

  req.max_redirects = 1;
  auto too_many = http::perform(req);
  ASSERT_FALSE(too_many);
  EXPECT_NE(too_many.error().find("trop de redirections"), std::string::npos);
}

// Without max_redirects the 302 itself is the response, and its target is never contacted.
TEST(Http, RedirectNotFollowedUnlessAsked) {
  HubServer hub;
  hub.add_redirect("/a", "/b");
  auto res = http::perform(get(hub.url("/a")));
  ASSERT_TRUE(res) << res.error();
  EXPECT_EQ(res->status, 302);
  EXPECT_EQ(hub.count("/b"), 0u);
}

TEST(Http, RedirectToPlainHttpElsewhereIsRefused) {
  HubServer hub;
  // Being on loopback is not enough: the ftp target is refused for its scheme. The error names the
  // refused target.
  for (std::string target : {"http://example.invalid/x", "ftp://127.0.0.1/x", "file:///etc/passwd"}) {
    hub.add_redirect("/a", target);
    http::Request req = get(hub.url("/a"));
    req.max_redirects = 5;
    auto res = http::perform(req);
    ASSERT_FALSE(res) << target;
    EXPECT_EQ(res.error(), "redirection refusée vers " + target);
  }
}

// Any host may be reached over https, whatever the case of the scheme; plain http needs a loopback
// host. The host must match as a whole, so 127.0.0.1.evil.org fails, and it may end at a port, a
// slash, a question mark or the end of the text.
TEST(Http, RedirectPolicy) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://cdn.example.org/f", true}, {"HTTPS://cdn.example.org/f", true},
      {"http://127.0.0.1:8080/f", true},   {"http://localhost/f", true},
      {"http://[::1]:9/f", true},          {"http://example.org/f", false},
      {"http://127.0.0.1.evil.org/f", false}, {"ftp://example.org/f", false},
      // A user name that looks like loopback does not make the host loopback.
      {"http://127.0.0.1:80@evil.org/f", false}, {"http://localhost:@evil.org/f", false},
      {"http://[::1]:9@evil.org", false},       {"http://127.0.0.1:8080?q=1", true},
      {"http://localhost", true},
  };
  for (const auto& c : cases) EXPECT_EQ(http::redirect_allowed(c.url), c.allowed) << c.url;
}

TEST(Http, ShouldAbortIsNoticedWhileNothingArrives) {
  HubServer hub;
  hub.add_file("/slow", {.size = 1'000'000, .stall_after = 1000});
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> received{0};
  http::Request req = get(hub.url("/slow"));
  req.on_body = [&](std::string_view c) {
    received += c.size();
    return true;
  };
  req.should_abort = [&] { return stop.load(); };
  // Waits until the 1000 bytes sent before the stall have arrived, then raises the flag. No
  // further chunk comes after that, so on_body can't be what notices it. Both variables are atomic
  // because two threads use them.
  std::thread setter([&] {
    while (received < 1000) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop = true;
  });
  // The body stalls until the hub is destroyed: only the abort poll can end this call.
  auto res = http::perform(req);
  // Joined before the assertions, because a failed ASSERT returns at once and destroying a
  // joinable thread ends the process.
  setter.join();
  ASSERT_TRUE(res) << res.error();
  EXPECT_TRUE(res->aborted);
  EXPECT_EQ(received.load(), 1000u);
}

TEST(Http, LowSpeedLimitEndsAStalledBody) {
  HubServer hub;
  hub.add_file("/slow", {.size = 1'000'000, .stall_after = 0});
  http::Request req = get(hub.url("/slow"));
  // Less than 1 byte per second for 1 second ends the transfer. This is an error, unlike an abort
  // asked for by the caller.
  req.low_speed_bytes_per_s = 1;
  req.low_speed_time_s = 1;
  req.on_body = [](std::string_view) { return true; };
  auto res = http::perform(req);
  EXPECT_FALSE(res);
}

TEST(Http, HeadTimeoutBoundsOnlyTheResponseHead) {
  HubServer hub;
  hub.add_file("/late", {.hook = [](const test::HubRequest&, int) {
                           std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                           return HubReply{200, {}, "late"};
                         }});
  http::Request req = get(hub.url("/late"));
  // The hook answers after 1500 ms, well past this limit of 200 ms.
  req.head_timeout_ms = 200;
  auto res = http::perform(req);
  ASSERT_FALSE(res);
  EXPECT_NE(res.error().find("délai dépassé"), std::string::npos) << res.error();

  // A body that takes longer than the head limit is not cut.
  hub.add_file("/stream", {.size = 10'000, .stall_after = 10});
  std::atomic<int> chunks{0};
  http::Request body_req = get(hub.url("/stream"));
  body_req.head_timeout_ms = 100;
  body_req.on_body = [&](std::string_view) {
    ++chunks;
    return true;
  };
  // Ten bytes arrive, then the body waits 400 ms, four times the head limit of 100 ms, and must
  // still complete.
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    hub.release_stalls();
  });
  auto ok = http::perform(body_req);
  releaser.join();
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->status, 200);
}

// A code without a standard phrase gives the bare number, with no trailing space, as for 299 and
// 599.
TEST(Http, EveryStandardStatusHasItsPhrase) {
  const struct {
    long status;
    const char* line;
  } cases[] = {{103, "103 Early Hints"},   {207, "207 Multi-Status"},         {404, "404 Not Found"},
               {409, "409 Conflict"},      {418, "418 I'm a teapot"},         {425, "425 Too Early"},
               {451, "451 Unavailable For Legal Reasons"}, {511, "511 Network Authentication Required"},
               {299, "299"},               {599, "599"}};
  for (const auto& c : cases) EXPECT_EQ(http::status_line(c.status), c.line);
  for (long status : {100L, 101L, 102L, 200L, 201L, 202L, 203L, 204L, 205L, 206L, 208L, 226L, 300L, 301L, 302L, 303L,
                      304L, 305L, 307L, 308L, 400L, 401L, 402L, 403L, 405L, 406L, 407L, 408L, 410L, 411L, 412L, 413L,
                      414L, 415L, 416L, 417L, 421L, 422L, 423L, 424L, 426L, 428L, 429L, 431L, 500L, 501L, 502L, 503L,
                      504L, 505L, 506L, 507L, 508L, 510L})
    EXPECT_FALSE(http::reason_phrase(status).empty()) << status;
}

TEST(Http, ConnectionRefusedIsTheClientText) {
  int port;
  {
    // The inner scope destroys the server, so the port it had is known but nobody listens there
    // any more.
    HubServer hub;
    port = hub.port();
  }
  auto res = http::perform(get("http://127.0.0.1:" + std::to_string(port) + "/x"));
  ASSERT_FALSE(res);
  EXPECT_FALSE(res.error().empty());
}

}  // namespace
}  // namespace quorel
