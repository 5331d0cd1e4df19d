/*
 * Runs the download code against a local HTTP hub whose bytes can be computed from their offset,
 * so a piece written to the wrong place is noticed. The DownloadRules tests check pure functions;
 * the Download fixture tests fetch real files into a folder of their own and then compare the
 * result, the hub's request log and the recorded events. A fetch starts with a one-byte probe,
 * goes on with ranged parts or a single stream into a ".partial" file, and ends with that file
 * under its final name or removed. Tests shape the hub through HubFile fields and hooks, which
 * must be registered before the fetch starts. Cancel tests run the fetch on a worker thread and
 * flip the shared flag from the test's own.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <format>
#include <fstream>
#include <future>
#include <iostream>
#include <thread>

#include "download/claims.hpp"
#include "download/partial_path.hpp"
#include "app/controls.hpp"
#include "download/download.hpp"
#include "download/ordered_hash.hpp"
#include "download/parallel.hpp"
#include "download/probe.hpp"
#include "download/sha256.hpp"
#include "download/steps.hpp"
#include "network/gate.hpp"
#include "support/hub_emitter.hpp"
#include "support/hub_server.hpp"
#include "util/random.hpp"

namespace quorel {
namespace {

namespace fs = std::filesystem;
using download::DownloadScale;
using test::HubFile;
using test::HubReply;
using test::HubRequest;

constexpr std::uint64_t MiB = 1024 * 1024;
// Expected both as the returned error and as the error field of the done event.
constexpr const char* cancelled = "téléchargement annulé";

// Gives each test its own folder, hub, event recorder and flags, so request counts and events
// start from zero. Tests that loop over cases share these between rows and must reset them or use
// a new path per row.
class Download : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep test processes running side by side out of each
    // other's folders.
    dir = fs::temp_directory_path() / ("quorel-dl-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A killed earlier run that had the same process id may have left files here, and a stale
    // destination would make the existence checks meaningless.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Hands out addresses of the fixture's flags, not copies, so setting `control.cancel` or
  // `gate.offline` is seen by a download that already holds this context.
  download::DownloadContext ctx() { return {&gate.offline, &control.cancel, download::event_sink(events)}; }
  Outcome<void> fetch(const std::string& path, const fs::path& dest, std::optional<DownloadScale> scale = std::nullopt) {
    return download::download_file(ctx(), "m", hub.url(path), dest, scale);
  }
  // The GET requests after the probe, as their Range headers ("" for a single stream).
  std::vector<std::string> body_ranges(const std::string& path) {
    std::vector<std::string> out;
    // The probe is recognised by its range "bytes=0-0" and left out, so what remains counts the
    // attempts to fetch the body, retries included.
    for (const auto& r : hub.requests())
      if (r.path == path && r.range != "bytes=0-0") out.push_back(r.range);
    // Parts are requested concurrently and reach the hub in no fixed order. The sort is by text,
    // so expected lists must be sorted as text too.
    std::sort(out.begin(), out.end());
    return out;
  }
  // Waits until `pred` holds (the download runs on another thread).
  template <class F>
  static void wait_for(F pred) {
    while (!pred()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  fs::path dir;
  test::HubServer hub;
  test::RecordingEmitter events;
  NetworkGate gate;
  DownloadControl control;
};

// Only decimal digits with at most one leading plus are a number. Spaces, exponents, signs alone
// and control bytes are refused, and 2^64 - 1 is the last value that fits; one more gives no
// number instead of wrapping to 0.
TEST(DownloadRules, HeaderNumbers) {
  struct Case {
    std::string value;
    std::optional<std::uint64_t> want;
  } cases[] = {
      {"42", 42},
      {"+42", 42},
      {" 42", std::nullopt},
      {"42 ", std::nullopt},
      {"4e2", std::nullopt},
      {"-1", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"++1", std::nullopt},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {std::string("1\x01", 2), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(download::parse_header_u64(c.value), c.want) << '"' << c.value << '"';
}

// Checks the test data itself: if the bytes repeated with a short period, a part written at a
// wrong offset could still match. The block of 70,000 bytes is longer than 64 KiB, and shifts by 1
// and by 256 must both give different content.
TEST(DownloadRules, HubBytesDependOnTheirOffset) {
  std::string block = test::hub_bytes(1000, 70'000);
  for (std::uint64_t k = 0; k < block.size(); ++k)
    ASSERT_EQ(static_cast<std::uint8_t>(block[k]), test::hub_byte(1000 + k)) << k;
  EXPECT_NE(test::hub_bytes(0, 4096), test::hub_bytes(1, 4096));
  EXPECT_NE(test::hub_bytes(0, 4096), test::hub_bytes(256, 4096));
}

// The suffix is added to the whole name and does not replace an extension, so "x.gguf" and "x.zip"
// in one folder keep separate partial files.
TEST(DownloadRules, PartialPath) {
  EXPECT_EQ(download::partial_path("/m/x.gguf"), fs::path("/m/x.gguf.partial"));
  EXPECT_EQ(download::partial_path("a/b.tar.gz"), fs::path("a/b.tar.gz.partial"));
  EXPECT_EQ(download::partial_path("model"), fs::path("model.partial"));
}

TEST(DownloadRules, ScaleRule) {
  auto p = download::scaled_progress("k", 5, 10, std::nullopt);
  EXPECT_EQ(p.downloaded, 5u);
  EXPECT_EQ(p.total, 10u);
  p = download::scaled_progress("k", 5, std::nullopt, std::nullopt);
  EXPECT_EQ(p.total, std::nullopt);
  // The scale's first number counts as bytes already done and the second as the total: 1000 + 500
  // = 1500 is capped at 1200.
  p = download::scaled_progress("k", 500, std::nullopt, DownloadScale{1000, 1200});
  EXPECT_EQ(p.downloaded, 1200u);
  EXPECT_EQ(p.total, 1200u);
  // A zero total is raised to 1, so whoever divides by it gets a usable number, and the 7 bytes
  // are capped to that 1.
  p = download::scaled_progress("k", 7, 10, DownloadScale{0, 0});
  EXPECT_EQ(p.downloaded, 1u);
  EXPECT_EQ(p.total, 1u);
  // The sum UINT64_MAX + 5 must stop at the maximum; wrapping would show 4 bytes.
  p = download::scaled_progress("k", UINT64_MAX, 10, DownloadScale{5, UINT64_MAX});
  EXPECT_EQ(p.downloaded, UINT64_MAX);
}

// The kind is compared exactly: "runtime" has its own event, while "Runtime" falls to the model
// event like other kinds. Missing total and error are written as null, not left out.
TEST(DownloadRules, EventNamesAndPayload) {
  EXPECT_EQ(download::download_event_name("runtime"), "runtime:download");
  EXPECT_EQ(download::download_event_name("Runtime"), "model:download");
  EXPECT_EQ(download::download_event_name("mmproj:x.gguf"), "model:download");
  download::DownloadProgress p{"runtime", 3, std::nullopt, false, std::nullopt};
  EXPECT_EQ(dump_compact(download::to_json(p)), R"({"kind":"runtime","downloaded":3,"total":null,"done":false,"error":null})");
  p.total = 9;
  p.done = true;
  p.error = cancelled;
  EXPECT_EQ(dump_compact(download::to_json(p)),
            R"({"kind":"runtime","downloaded":3,"total":9,"done":true,"error":"téléchargement annulé"})");
}

// Both ends are inclusive, as in an HTTP Range header: 8,388,608 / 4 = 2,097,152 bytes, so the
// first part ends at 2,097,151. Three bytes give three one-byte parts, because a fourth would be
// empty.
TEST(DownloadRules, SplitRanges) {
  auto r = download::split_ranges(8'388'608);
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].start, 0u);
  EXPECT_EQ(r[0].end, 2'097'151u);
  EXPECT_EQ(r[3].start, 6'291'456u);
  EXPECT_EQ(r[3].end, 8'388'607u);
  r = download::split_ranges(3);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[2].start, 2u);
  EXPECT_EQ(r[2].end, 2u);
}

// The rows sit on either side of the rule's steps. 8,388,609 / 4 is rounded up to 2,097,153. At
// 256 MiB four pieces of 64 MiB suffice, and one byte more adds a fifth piece instead of longer
// ones. At 10,240 MiB there are 64 pieces of 160 MiB; one byte more keeps the count at 64 and
// makes the pieces longer.
TEST(DownloadRules, PiecesOfLargeFilesComeInFileOrder) {
  struct Case {
    std::uint64_t total;
    std::size_t count;
    std::uint64_t first_length;
  };
  for (const Case& c : std::vector<Case>{{8'388'609, 4, 2'097'153},
                                         {256 * MiB, 4, 64 * MiB},
                                         {256 * MiB + 1, 5, 64 * MiB},
                                         {10'240 * MiB, 64, 160 * MiB},
                                         {10'240 * MiB + 1, 64, 160 * MiB + 1}}) {
    SCOPED_TRACE(c.total);
    auto pieces = download::download_pieces(c.total);
    ASSERT_EQ(pieces.size(), c.count);
    EXPECT_EQ(pieces[0].end + 1, c.first_length);
    // Walks the pieces to show that they leave no gap and no overlap: each must start where the
    // previous one ended, and the last must end at the total.
    std::uint64_t next = 0;
    for (const auto& p : pieces) {
      EXPECT_EQ(p.start, next);
      EXPECT_LE(p.end - p.start + 1, c.first_length);
      next = p.end + 1;
    }
    EXPECT_EQ(next, c.total);
  }
  EXPECT_EQ(download::download_pieces(9 * MiB).size(), download::split_ranges(9 * MiB).size());
}

TEST_F(Download, MorePiecesThanPartsAreEachFetchedOnce) {
  // Just past 256 MiB, where the count goes from four pieces to five, so there is one piece more
  // than the four of a smaller file.
  const std::uint64_t size = 256 * MiB + 5;
  hub.add_file("/big", {.size = size});
  auto fetched = download::download_file_sha256(ctx(), "m", hub.url("/big"), dir / "big");
  ASSERT_TRUE(fetched) << fetched.error();
  std::vector<std::string> expected;
  for (const auto& p : download::download_pieces(size)) expected.push_back(std::format("bytes={}-{}", p.start, p.end));
  std::sort(expected.begin(), expected.end());
  // Comparing the full list catches a piece that was skipped as well as one fetched twice.
  EXPECT_EQ(body_ranges("/big"), expected);
  EXPECT_TRUE(test::file_matches_hub(dir / "big", size));
  // The digest returned by the download was gathered while fetching; it must equal one made by
  // reading the finished file from disk.
  EXPECT_EQ(*fetched, download::file_sha256(dir / "big").value());
}

// How the one-byte probe's answer is read. On a 206 the total follows the slash in Content-Range,
// or comes from x-linked-size when that is a star. On a 200 a length of 1 is not taken as the
// file's size, but a linked size gives both a total and ranges. Accept-Ranges must list "bytes" in
// lower case.
TEST_F(Download, ProbeRules) {
  using H = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* name;
    HubReply reply;
    std::optional<std::uint64_t> total;
    bool ranged;
  } cases[] = {
      {"206 with total", {206, {{"Content-Range", "bytes 0-0/1234"}}, "x"}, 1234, true},
      {"206 star, linked", {206, {{"Content-Range", "bytes 0-0/*"}, {"x-linked-size", "99"}}, "x"}, 99, true},
      {"206 star alone", {206, {{"Content-Range", "bytes 0-0/*"}}, "x"}, std::nullopt, true},
      {"200 length 1", {200, {}, "x"}, std::nullopt, false},
      {"200 length 1, linked", {200, {{"x-linked-size", "+77"}}, "x"}, 77, true},
      {"200 linked exponent", {200, {{"x-linked-size", "7e1"}}, "x"}, std::nullopt, false},
      {"200 full length", {200, {}, std::string(5000, 'a')}, 5000, false},
      {"none, bytes", {200, {{"Accept-Ranges", "none, bytes"}}, std::string(10, 'a')}, 10, true},
      {"Bytes", {200, {{"Accept-Ranges", "Bytes"}}, std::string(10, 'a')}, 10, false},
      {"none", {200, {{"Accept-Ranges", "none"}}, std::string(10, 'a')}, 10, false},
  };
  for (const auto& c : cases) {
    // The hook keeps its own copy, because the hub holds on to it after this iteration's variables
    // are gone.
    HubReply reply = c.reply;
    hub.add_file("/p", {.hook = [reply](const HubRequest&, int) { return reply; }});
    auto probe = download::probe_download(hub.url("/p"), nullptr);
    ASSERT_TRUE(probe) << c.name << ": " << probe.error();
    EXPECT_EQ(probe->total, c.total) << c.name;
    EXPECT_EQ(probe->ranged, c.ranged) << c.name;
    EXPECT_EQ(probe->final_url, hub.url("/p")) << c.name;
  }
  (void)sizeof(H);
}

// Two hops, first to a bare path and then to a full address. The parts must later go to the
// address where the chain ended, so that one is reported. The hub answers the range request with
// 200 and the full length, which gives the total but rules ranges out.
TEST_F(Download, ProbeFollowsRedirectsAndIgnoredRangesAreNotRead) {
  hub.add_file("/big", {.size = 40 * MiB, .honour_ranges = false, .accept_ranges = std::nullopt});
  hub.add_redirect("/r1", "/r2");
  hub.add_redirect("/r2", hub.url("/big"));
  auto probe = download::probe_download(hub.url("/r1"), nullptr);
  ASSERT_TRUE(probe) << probe.error();
  EXPECT_EQ(probe->final_url, hub.url("/big"));
  EXPECT_EQ(probe->total, 40 * MiB);
  EXPECT_FALSE(probe->ranged);
}

TEST_F(Download, ProbeFailureIsReportedWithoutEvent) {
  int port;
  {
    // Starting a hub and destroying it yields a port where nothing listens any more, so the
    // probe's connection fails.
    test::HubServer gone;
    port = gone.port();
  }
  auto r = download::download_file(ctx(), "m", "http://127.0.0.1:" + std::to_string(port) + "/x", dir / "x");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text.starts_with("sonde téléchargement: ")) << r.error();
  // Failures travel in the return value; among these tests only a cancel also sends a done event.
  EXPECT_TRUE(events.events().empty());
}

// The two sizes are one byte below and one byte above 8 MiB. The larger one is cut into three
// parts of 2,097,153 bytes and a last one of 2,097,150.
TEST_F(Download, ThresholdChoosesSingleStreamOrFourExactRanges) {
  hub.add_file("/small", {.size = 8'388'607});
  ASSERT_TRUE(fetch("/small", dir / "small"));
  EXPECT_EQ(body_ranges("/small"), std::vector<std::string>{""});
  EXPECT_TRUE(test::file_matches_hub(dir / "small", 8'388'607));

  hub.add_file("/large", {.size = 8'388'609});
  ASSERT_TRUE(fetch("/large", dir / "large"));
  EXPECT_EQ(body_ranges("/large"), (std::vector<std::string>{"bytes=0-2097152", "bytes=2097153-4194305",
                                                             "bytes=4194306-6291458", "bytes=6291459-8388608"}));
  EXPECT_TRUE(test::file_matches_hub(dir / "large", 8'388'609));
  EXPECT_FALSE(fs::exists(download::partial_path(dir / "large")));
  auto last = events.events().back().second;
  EXPECT_EQ(last["downloaded"], 8'388'609u);
  EXPECT_EQ(last["total"], 8'388'609u);
  // A successful download ends with full progress but leaves `done` false and sends no done event,
  // so code that waits for one must get it elsewhere.
  EXPECT_FALSE(last["done"].get<bool>());
  EXPECT_TRUE(events.done_events().empty());
}

// The destination is already there, so the last step has to replace it instead of failing or
// keeping the old text.
TEST_F(Download, ExistingDestinationIsReplaced) {
  hub.add_file("/f", {.size = 1000});
  { std::ofstream(dir / "f") << "old content that is longer than nothing"; }
  ASSERT_TRUE(fetch("/f", dir / "f"));
  EXPECT_TRUE(test::file_matches_hub(dir / "f", 1000));
}

TEST_F(Download, FailingPartRetriesThenFallsBackToOneStream) {
  // Above the 8 MiB threshold, so the fetch starts with four parts, and only the second is
  // answered 503.
  const std::uint64_t size = 9 * MiB;
  auto ranges = download::split_ranges(size);
  std::string bad = "bytes=" + std::to_string(ranges[1].start) + "-" + std::to_string(ranges[1].end);
  hub.add_file("/f", {.size = size, .hook = [bad](const HubRequest& r, int) -> std::optional<HubReply> {
                        if (r.range == bad) return HubReply{503, {}, "busy"};
                        return std::nullopt;
                      }});
  auto r = fetch("/f", dir / "f");
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(test::file_matches_hub(dir / "f", size));
  EXPECT_FALSE(fs::exists(download::partial_path(dir / "f")));
  auto got = body_ranges("/f");
  EXPECT_EQ(std::count(got.begin(), got.end(), bad), 3);  // three attempts of the failing part
  EXPECT_EQ(std::count(got.begin(), got.end(), ""), 1);   // then one stream from byte 0
  // Progress starts over with the single stream, and never exceeds the total.
  bool restarted = false;
  // Parts had already counted bytes when the fallback begins from byte 0, so a drop in the count
  // is expected here. Without the reset, bytes would be counted twice and pass the total.
  std::uint64_t prev = 0;
  for (const auto& [name, p] : events.events()) {
    EXPECT_EQ(name, "model:download");
    EXPECT_LE(p["downloaded"].get<std::uint64_t>(), size);
    if (p["downloaded"].get<std::uint64_t>() < prev) restarted = true;
    prev = p["downloaded"];
  }
  EXPECT_TRUE(restarted);
  EXPECT_TRUE(events.done_events().empty());
}

TEST_F(Download, PartsAcceptOnlyTheirOwn206Range) {
  const std::uint64_t size = 8 * MiB;
  // One part is answered with a shifted Content-Range, another with 200 and the whole file,
  // another with 204: each fails every attempt and the download falls back to one stream.
  auto ranges = download::split_ranges(size);
  auto spec = [](download::ByteRange r) { return "bytes=" + std::to_string(r.start) + "-" + std::to_string(r.end); };
  std::string shifted = spec(ranges[1]), whole = spec(ranges[2]), empty = spec(ranges[3]);
  hub.add_file("/f", {.size = size, .hook = [=](const HubRequest& r, int) -> std::optional<HubReply> {
                        // The body has exactly the requested 2,097,152 bytes, and only the
                        // Content-Range, starting at 1 instead of 2,097,152, shows that they
                        // belong elsewhere.
                        if (r.range == shifted)
                          return HubReply{206, {{"Content-Range", "bytes 1-2097152/8388608"}},
                                          test::hub_bytes(1, 2'097'152)};
                        // A hub that ignores the range sends the file from byte 0; writing that at
                        // this part's offset would corrupt the file.
                        if (r.range == whole) return HubReply{200, {}, test::hub_bytes(0, 8 * MiB)};
                        if (r.range == empty) return HubReply{204, {}, ""};
                        return std::nullopt;
                      }});
  // Stands for the progress counter that the parts of one download share, so a failed attempt must
  // leave it where it found it.
  std::atomic<std::uint64_t> counter{0};
  fs::path partial = dir / "f.partial";
  { std::ofstream(partial) << std::string(size, '\0'); }
  // A single attempt without retry or fallback, so the exact reason for the refusal can be seen.
  // The null pointer means there is no cancel flag.
  auto once = download::download_range_once(hub.url("/f"), partial, ranges[1], size, counter, nullptr);
  ASSERT_FALSE(once);
  EXPECT_TRUE(once.error().text.starts_with("réponse plage inattendue: Content-Range")) << once.error();
  once = download::download_range_once(hub.url("/f"), partial, ranges[2], size, counter, nullptr);
  EXPECT_EQ(once.error(), "réponse plage inattendue: 200 OK");
  once = download::download_range_once(hub.url("/f"), partial, ranges[3], size, counter, nullptr);
  EXPECT_EQ(once.error(), "réponse plage inattendue: 204 No Content");
  EXPECT_EQ(counter.load(), 0u);
  std::ifstream in(partial, std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, std::string(size, '\0'));  // nothing written by a wrong answer

  // Now the whole download runs against the same three bad parts. The single stream sends no Range
  // header, matches none of the hook's cases and delivers the file.
  auto r = fetch("/f", dir / "f");
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(test::file_matches_hub(dir / "f", size));
}

TEST_F(Download, ShortPartBodyIsRetriedAndItsBytesTakenBack) {
  const std::uint64_t size = 8 * MiB;
  auto ranges = download::split_ranges(size);
  std::string first = "bytes=0-" + std::to_string(ranges[0].end);
  // The first answer of part 0 carries only 1 MiB of its 2 MiB.
  hub.add_file("/f", {.size = size, .hook = [first](const HubRequest& r, int n) -> std::optional<HubReply> {
                        // Only the first request gets the short body. The direct attempt below
                        // uses it up, so download_range then receives the complete range.
                        if (r.range == first && n == 1)
                          return HubReply{206, {{"Content-Range", "bytes 0-2097151/8388608"}}, test::hub_bytes(0, MiB)};
                        return std::nullopt;
                      }});
  std::atomic<std::uint64_t> counter{0};
  fs::path partial = dir / "f.partial";
  { std::ofstream(partial) << std::string(size, '\0'); }
  auto once = download::download_range_once(hub.url("/f"), partial, ranges[0], size, counter, nullptr);
  ASSERT_FALSE(once);
  EXPECT_EQ(once.error(), "plage incomplète 0-2097151: 1048576/2097152 octets");
  // The 1 MiB that did arrive was counted and must be subtracted again; otherwise the next attempt
  // would bring the counter to 3 MiB for a part of 2 MiB.
  EXPECT_EQ(counter.load(), 0u);
  ASSERT_TRUE(download::download_range(hub.url("/f"), partial, ranges[0], size, counter, nullptr));
  EXPECT_EQ(counter.load(), ranges[0].end + 1);
}

TEST_F(Download, CancelDuringPartsSendsOneDoneEventAndNoFallback) {
  const std::uint64_t size = 16 * MiB;
  // Each part is 4 MiB long and the hub goes quiet after 1 MiB, so none can finish before the
  // cancel.
  hub.add_file("/f", {.size = size, .stall_after = MiB});
  Outcome<void> result;
  std::thread worker([&] { result = fetch("/f", dir / "f"); });
  // The flag may only be set once all four parts are requested; setting it earlier would end the
  // download in the probe and miss the case.
  wait_for([&] { return body_ranges("/f").size() == 4; });
  std::this_thread::sleep_for(std::chrono::milliseconds(150));  // parts are now stalled
  control.cancel = true;
  worker.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), cancelled);
  EXPECT_EQ(result.error().kind, ErrorKind::cancelled);
  auto done = events.done_events();
  // Four parts notice the flag, yet the page must hear of the end once, and nothing may follow
  // that event.
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0]["error"], cancelled);
  EXPECT_EQ(done[0]["total"], size);
  EXPECT_EQ(events.events().back().second, done[0]);
  EXPECT_EQ(body_ranges("/f").size(), 4u);  // no single-stream fallback
  EXPECT_FALSE(fs::exists(download::partial_path(dir / "f")));
  EXPECT_FALSE(fs::exists(dir / "f"));
}

TEST_F(Download, CancelWhileNothingArrivesInOneStream) {
  // 1000 bytes is far below the threshold, so one stream is used, and the hub holds back even the
  // first byte.
  hub.add_file("/f", {.size = 1000, .stall_after = 0});
  Outcome<void> result;
  std::thread worker([&] { result = fetch("/f", dir / "f"); });
  wait_for([&] { return body_ranges("/f").size() == 1; });
  control.cancel = true;
  worker.join();  // would hang without the abort poll: the hub never sends a byte
  EXPECT_EQ(result.error(), cancelled);
  EXPECT_EQ(result.error().kind, ErrorKind::cancelled);
  ASSERT_EQ(events.done_events().size(), 1u);
  EXPECT_EQ(body_ranges("/f").size(), 1u);
  EXPECT_FALSE(fs::exists(download::partial_path(dir / "f")));
}

TEST_F(Download, ThreeFailedSingleStreamAttempts) {
  hub.add_file("/f", {.size = 1000, .accept_ranges = std::nullopt, .hook = [](const HubRequest& r, int) {
                        // Fails only requests without a Range header. The probe has one, so it
                        // succeeds and the three errors all belong to the stream.
                        return r.range.empty() ? std::optional<HubReply>(HubReply{500, {}, "boom"}) : std::nullopt;
                      }});
  auto r = fetch("/f", dir / "f");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "HTTP status server error (500 Internal Server Error) for url (" + hub.url("/f") + ")");
  EXPECT_EQ(body_ranges("/f").size(), 3u);
  EXPECT_FALSE(fs::exists(download::partial_path(dir / "f")));
  // No body byte arrived, so there was no progress to show, and a plain failure sends no done
  // event.
  EXPECT_TRUE(events.events().empty());
}

// The body comes without a Content-Length, so the probe's total is the figure that shows 600 bytes
// are missing. The check must come before the rename, or a cut file would stand under its final
// name.
TEST_F(Download, TruncatedSingleStreamFailsAndIsNeverRenamed) {
  // Probe says 1000 bytes; the chunked body ends after 400.
  hub.add_file("/f", {.size = 1000, .accept_ranges = std::nullopt, .content_length = false, .cut_after = 400});
  auto r = fetch("/f", dir / "f");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "téléchargement incomplet 400/1000 octets");
  EXPECT_EQ(body_ranges("/f").size(), 2u);  // cut at the same length again: not asked a third time
  EXPECT_FALSE(fs::exists(dir / "f"));
  EXPECT_FALSE(fs::exists(download::partial_path(dir / "f")));
}

TEST_F(Download, UnknownTotalStreamsToTheEnd) {
  // No length anywhere: the body's end is the file's end.
  hub.add_file("/f", {.size = 3000, .honour_ranges = false, .accept_ranges = std::nullopt, .content_length = false});
  // The scale {0, 0} is shown with a total of 1, so every event has to stay at 0 or 1 although
  // 3000 bytes pass.
  ASSERT_TRUE(fetch("/f", dir / "f", DownloadScale{0, 0}));
  EXPECT_TRUE(test::file_matches_hub(dir / "f", 3000));
  for (const auto& [name, p] : events.events()) {
    EXPECT_EQ(p["total"], 1u);
    EXPECT_LE(p["downloaded"].get<std::uint64_t>(), 1u);
  }
}

TEST_F(Download, OfflineFailsBeforeAnyRequest) {
  // Set before the fetch; the hub's empty request log shows that even the probe was held back.
  gate.offline = true;
  hub.add_file("/f", {.size = 10});
  auto r = fetch("/f", dir / "f");
  EXPECT_EQ(r.error(), "Mode hors-ligne activé : aucune connexion réseau.");
  EXPECT_EQ(r.error().kind, ErrorKind::offline);
  EXPECT_EQ(hub.count_all(), 0u);
  EXPECT_TRUE(events.events().empty());
}

TEST_F(Download, RuntimeKindUsesItsOwnEvent) {
  hub.add_file("/f", {.size = 10});
  // The folder "sub" does not exist yet, so the download has to create the destination's parent.
  ASSERT_TRUE(download::download_file(ctx(), "runtime", hub.url("/f"), dir / "sub" / "f"));
  EXPECT_TRUE(test::file_matches_hub(dir / "sub" / "f", 10));
  ASSERT_FALSE(events.events().empty());
  for (const auto& [name, p] : events.events()) EXPECT_EQ(name, "runtime:download");
}

// A probe answer that claims `total` bytes with ranges, whatever the file really holds.
std::optional<HubReply> claimed_probe(const HubRequest& r, std::uint64_t total) {
  // Every other request falls through to the hub's normal answer, so the body shows the real size
  // while the probe shows the claimed one.
  if (r.range != "bytes=0-0") return std::nullopt;
  return HubReply{206, {{"Content-Range", "bytes 0-0/" + std::to_string(total)}}, "x"};
}

TEST_F(Download, SingleStreamPastTheKnownTotalFails) {
  // The probe announces 1000 bytes; the body carries 1500, with or without a length.
  for (bool with_length : {true, false}) {
    hub.add_file("/f", {.size = 1500, .content_length = with_length,
                        .hook = [](const HubRequest& r, int) { return claimed_probe(r, 1000); }});
    auto r = fetch("/f", dir / "f");
    ASSERT_FALSE(r) << with_length;
    EXPECT_EQ(r.error(), "téléchargement trop long: plus de 1000 octets") << with_length;
    EXPECT_FALSE(fs::exists(dir / "f"));
    EXPECT_FALSE(fs::exists(download::partial_path(dir / "f")));
    for (const auto& [name, p] : events.events()) EXPECT_LE(p["downloaded"].get<std::uint64_t>(), 1000u);
  }
  // The request log grows over both rounds: 2 × 3 attempts. Unlike a body cut twice at the same
  // length, one that is too long gets its third attempt.
  EXPECT_EQ(body_ranges("/f").size(), 6u);  // three attempts each
}

TEST_F(Download, ParallelFileThatCannotFitIsRefusedBeforeAnyByte) {
  std::error_code ec;
  // Starting from the space really free makes the claim impossible on whatever disk the tests run,
  // with a margin wide enough for other programs freeing space meanwhile.
  const std::uint64_t claimed = fs::space(dir, ec).available + (1ull << 40);  // 1 TiB more than there is
  ASSERT_FALSE(ec);
  hub.add_file("/f", {.size = 9 * MiB, .hook = [claimed](const HubRequest& r, int) { return claimed_probe(r, claimed); }});
  auto r = fetch("/f", dir / "f");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text.starts_with("espace disque insuffisant: " + std::to_string(claimed) + " octets nécessaires, "))
      << r.error();
  // The refusal must not count as a failed part, since the fallback stream would then try to fill
  // the disk.
  EXPECT_TRUE(body_ranges("/f").empty());  // neither parts nor a single stream
  EXPECT_FALSE(fs::exists(download::partial_path(dir / "f")));
  EXPECT_TRUE(events.events().empty());
}

// The room check holds on the single stream too: a hub that serves no ranges still announces
// the length, and nothing is fetched when it cannot fit.
TEST_F(Download, FileThatCannotFitIsRefusedBeforeAnyByteWithoutRanges) {
  std::error_code ec;
  const std::uint64_t claimed = fs::space(dir, ec).available + (1ull << 40);
  ASSERT_FALSE(ec);
  // Here the hub's file really has the claimed size; the cut at 1 MiB keeps the hub from sending a
  // huge body should a request be answered.
  hub.add_file("/f", {.size = claimed, .honour_ranges = false, .accept_ranges = std::nullopt, .cut_after = MiB});
  auto r = fetch("/f", dir / "f");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text.starts_with("espace disque insuffisant: " + std::to_string(claimed) + " octets nécessaires, "))
      << r.error();
  EXPECT_TRUE(body_ranges("/f").empty());
  EXPECT_FALSE(fs::exists(download::partial_path(dir / "f")));
}

// A file expected to be a model must start with the GGUF magic and have the announced length;
// anything else is removed, whatever the status said.
TEST_F(Download, ModelFilesMustBeGgufOfTheAnnouncedLength) {
  const std::string page(132, '<');
  struct Case {
    const char* name;
    HubFile file;
    bool ok;
  };
  // The rows fail by content, by length or by both: "GGUX-rest" has the announced 9 bytes but a
  // wrong fourth letter, and the linked sizes are one byte more than the file holds. The last two
  // rows, one per download path, pass with the hub's own bytes.
  std::vector<Case> cases = {
      {"an error page with status 200",
       {.hook = [&](const HubRequest&, int) {
          return std::optional<HubReply>(HubReply{200, {{"Content-Type", "text/html"}}, page});
        }},
       false},
      {"bytes without the magic",
       {.size = 9, .hook = [](const HubRequest& r, int) {
          return r.range == "bytes=0-0" ? std::nullopt : std::optional<HubReply>(HubReply{200, {}, "GGUX-rest"});
        }},
       false},
      {"shorter than its x-linked-size", {.size = 5000, .linked_size = "5001"}, false},
      {"a large file shorter than its x-linked-size", {.size = 9 * MiB, .linked_size = std::to_string(9 * MiB + 1)}, false},
      {"a model file", {.size = 5000, .linked_size = "5000"}, true},
      {"a large model file", {.size = 9 * MiB}, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The row's index gives every case its own path, so the hub's files do not replace each other.
    const std::string path = std::string("/") + std::to_string(&c - cases.data()) + ".gguf";
    if (c.file.size == 0) c.file.size = 1;  // the hook answers every request
    hub.add_file(path, c.file);
    const fs::path dest = dir / "m.gguf";
    // The last argument switches the model check on; the archive below is fetched without it and
    // passes.
    auto r = download::download_file(ctx(), "m", hub.url(path), dest, std::nullopt, download::Content::gguf);
    EXPECT_EQ(r.has_value(), c.ok) << (r ? "" : r.error().text);
    if (!c.ok) {
      ASSERT_FALSE(r);
      // A wrong start and a wrong length give the same text, so callers cannot tell the two apart
      // by it.
      EXPECT_EQ(r.error(), download::download_not_a_model_text);
    }
    EXPECT_EQ(fs::exists(dest), c.ok);
    EXPECT_FALSE(fs::exists(download::partial_path(dest)));
    // The next row uses the same destination, and a file left by a passing row would hide a
    // failure to refuse.
    fs::remove(dest);
  }
  // Other downloads (the server archive) are not models.
  hub.add_file("/archive", {.size = 4, .linked_size = "4", .hook = [](const HubRequest& r, int) {
                              return r.range == "bytes=0-0" ? std::nullopt
                                                            : std::optional<HubReply>(HubReply{200, {}, "PK\x03\x04"});
                            }});
  EXPECT_TRUE(fetch("/archive", dir / "a.zip"));
}

// One writer per file: a second download of a file being fetched fails at once and leaves
// the first one's file alone.
TEST_F(Download, SecondDownloadOfTheSameFileIsRefused) {
  hub.add_file("/f", {.size = 16 * MiB, .stall_after = MiB});
  Outcome<void> first;
  std::thread worker([&] { first = fetch("/f", dir / "f"); });
  // Four requests seen means the first download holds its claim, and the stall keeps it from
  // finishing before the second one starts.
  wait_for([&] { return body_ranges("/f").size() == 4; });
  auto second = std::async(std::launch::async, [&] { return fetch("/f", dir / "f"); });
  // A bounded wait turns a second download that queues behind the first into a failed check
  // instead of a test that hangs.
  const bool answered = second.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // Releasing and joining come before the first ASSERT, because an ASSERT leaves the function and
  // destroying a thread that was not joined ends the whole process.
  hub.release_stalls();
  worker.join();
  ASSERT_TRUE(answered);
  auto refused = second.get();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), download::download_in_progress_text);
  EXPECT_EQ(refused.error().kind, ErrorKind::busy);
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(test::file_matches_hub(dir / "f", 16 * MiB));
  EXPECT_TRUE(fetch("/f", dir / "f"));  // the claim ends with the download
}

// A cancel is heard in every phase, also while the hub sends nothing at all. The bound leaves
// room for a loaded machine; the latencies are printed.
TEST_F(Download, CancelIsHeardInEveryPhase) {
  struct Case {
    const char* phase;
    HubFile file;
    std::size_t requests;  // the phase is reached once the hub has seen these (probe included)
  };
  // The counts include the probe: 1 for the probe itself, 1 + 4 for the parts and 1 + 1 for one
  // stream. In the last row the stream's first attempt gets a 503 at request 2, and the download
  // is then in the pause before its next attempt.
  std::vector<Case> cases = {
      {"probe", {.size = 16 * MiB, .stall_after = 0, .stall_probe = true}, 1},
      {"parts", {.size = 16 * MiB, .stall_after = MiB}, 5},
      {"single stream", {.size = MiB, .stall_after = 0}, 2},
      {"pause between attempts",
       {.size = MiB, .hook = [](const HubRequest& r, int) {
          return r.range.empty() ? std::optional<HubReply>(HubReply{503, {}, "busy"}) : std::nullopt;
        }},
       2},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.phase);
    const std::string path = "/phase" + std::to_string(&c - cases.data());
    hub.add_file(path, c.file);
    // Flag and events are shared by the rows; a flag still set would cancel the next download
    // before it reached its phase.
    control.cancel = false;
    events.clear();
    Outcome<void> result;
    std::chrono::steady_clock::time_point ended;
    std::thread worker([&] {
      result = fetch(path, dir / "f");
      ended = std::chrono::steady_clock::now();
    });
    wait_for([&] { return hub.count(path) == c.requests; });
    // The hub logs a request before the client has settled into waiting for the answer, so this
    // gives the download time to be inside the phase.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Taken before the flag is set, so the latency covers the whole reaction. `ended` is written
    // by the worker and read only after join, which makes the read free of a race.
    const auto cancelled_at = std::chrono::steady_clock::now();
    control.cancel = true;
    worker.join();
    const auto latency = std::chrono::duration_cast<std::chrono::milliseconds>(ended - cancelled_at);
    std::cout << "cancel latency, " << c.phase << ": " << latency.count() << " ms\n";
    EXPECT_LT(latency, std::chrono::seconds(2));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::cancelled);
    EXPECT_EQ(events.done_events().size(), 1u);
    EXPECT_FALSE(fs::exists(download::partial_path(dir / "f")));
  }
  hub.release_stalls();
}

// The digest follows the pieces in file order, whatever order they complete in, and reads a
// piece only once its attempt has completed: bytes of an attempt still running (which may yet
// fail) are never read, so nothing read is ever taken back.
TEST_F(Download, OrderedHashReadsCompletedPiecesInFileOrder) {
  // The three extra bytes make the parts uneven: three of 1,048,577 bytes and a last one of
  // 1,048,576, so an offset computed from equal parts would give a wrong digest.
  const std::uint64_t size = 4 * MiB + 3;
  const auto ranges = download::split_ranges(size);
  struct Case {
    const char* name;
    std::vector<std::size_t> order;  // pieces completed in this order
    bool unfinished_first = false;   // piece 0 is in place but its attempt still runs
  };
  const std::vector<Case> cases = {
      {"in order", {0, 1, 2, 3}},
      {"reverse", {3, 2, 1, 0}},
      {"middle first", {2, 1, 3, 0}},
      {"piece 0 written but not complete", {1, 2, 3, 0}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The file has its full length from the start, filled with zeros, so reading a piece too early
    // yields wrong bytes rather than an end of file and spoils the digest.
    fs::path file = dir / "h.partial";
    { std::ofstream(file, std::ios::binary) << std::string(size, '\0'); }
    // Opening for both reading and writing keeps the existing content; an output-only stream would
    // empty the file.
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    auto put = [&](std::uint64_t at, const std::string& bytes) {
      out.seekp(static_cast<std::streamoff>(at));
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      // The hash reads the file through its own handle, so the bytes must leave this stream's
      // buffer before completed() announces them.
      out.flush();
    };
    download::OrderedFileHash hash(file, ranges, nullptr);
    if (c.unfinished_first) {
      // Bytes are in place but completed(0) has not been called, so after the wait the hash must
      // still stand at 0. They are overwritten when the piece is written properly.
      put(0, std::string(MiB / 2, 'x'));  // an attempt that will fail
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      EXPECT_EQ(hash.hashed(), 0u);
    }
    std::uint64_t last_seen = 0;
    for (std::size_t part : c.order) {
      const auto& r = ranges[part];
      put(r.start, test::hub_bytes(r.start, r.end - r.start + 1));
      hash.completed(part);
      // Completing pieces out of order may leave the count unchanged, but it must never fall.
      EXPECT_GE(hash.hashed(), last_seen);
      last_seen = hash.hashed();
    }
    auto digest = hash.finish();
    ASSERT_TRUE(digest) << digest.error();
    // The first comparison is with the file on disk, the second with the intended content; the
    // first alone would pass if both had read the same wrong bytes.
    EXPECT_EQ(*digest, download::file_sha256(file).value());
    EXPECT_EQ(*digest, sha256_hex(test::hub_bytes(0, size)));
    EXPECT_EQ(hash.hashed(), size);
  }
}

TEST_F(Download, OrderedHashStopsAtTheCancelFlag) {
  fs::path file = dir / "h.partial";
  { std::ofstream(file, std::ios::binary) << std::string(8 * MiB, '\0'); }
  download::OrderedFileHash hash(file, download::split_ranges(8 * MiB), &control.cancel);
  // finish() would have to wait for the other three pieces; the flag is its only way out, and the
  // error kind tells a cancel from a read error.
  hash.completed(0);  // the rest never arrives
  control.cancel = true;
  auto digest = hash.finish();
  ASSERT_FALSE(digest);
  EXPECT_EQ(digest.error().kind, ErrorKind::cancelled);
}

// While the first part is held, the other three are in place but none of the file can be
// checked yet: the progress shows half of what arrived, and the full count comes once, last,
// when the file is checked (it used to show the full count, then read the file back).
TEST_F(Download, ParallelProgressCountsTheCheckOfTheFile) {
  const std::uint64_t size = 16 * MiB;
  const auto ranges = download::split_ranges(size);
  const std::string first = std::format("bytes=0-{}", ranges[0].end);
  std::atomic<bool> release{false};
  hub.add_file("/f", {.size = size, .hook = [&](const HubRequest& r, int) -> std::optional<HubReply> {
                        // Blocks the hub's answer to the first part only. Hashing follows file
                        // order, so nothing can be hashed while this part is missing, however much
                        // of the rest has arrived.
                        if (r.range == first) wait_for([&] { return release.load(); });
                        return std::nullopt;
                      }});
  Outcome<std::string> result;
  std::thread worker([&] { result = download::download_file_sha256(ctx(), "m", hub.url("/f"), dir / "f"); });
  auto shown_max = [&] {
    std::uint64_t most = 0;
    for (const auto& [name, p] : events.events()) most = std::max(most, p["downloaded"].get<std::uint64_t>());
    return most;
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // 12 of the 16 MiB arrive while the first part is held, so the count should reach 12 / 2 = 6
  // MiB. The time limit keeps a wrong count from looping forever.
  while (shown_max() < (size - ranges[0].end - 1) / 2 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Leaves time for a count that would wrongly climb past the half before it is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // A non-fatal check on purpose: the hub's thread must still be released and the worker joined
  // when it fails.
  EXPECT_EQ(shown_max(), (size - ranges[0].end - 1) / 2);
  release = true;
  worker.join();
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(test::file_matches_hub(dir / "f", size));
  EXPECT_EQ(*result, download::file_sha256(dir / "f").value());
  auto all = events.events();
  std::size_t at_total = 0;
  // The comparison adds 1 for each event at full size. Two of them would mean the bar showed
  // completion before the check of the file had ended.
  for (const auto& [name, p] : all) at_total += p["downloaded"] == size;
  EXPECT_EQ(at_total, 1u);
  EXPECT_EQ(all.back().second["downloaded"], size);
}

// Only plain files whose name ends in ".partial" go. The finished model, a name with the suffix in
// the middle, and a folder with that ending all stay.
TEST_F(Download, LeftoverPartialFilesAreRemoved) {
  for (const char* name : {"a.gguf.partial", "model.partial", "a.gguf", "notes.partial.txt"})
    std::ofstream(dir / name) << "x";
  fs::create_directories(dir / "folder.partial");
  download::remove_leftover_partials(dir);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"a.gguf", "folder.partial", "notes.partial.txt"}));
  download::remove_leftover_partials(dir / "missing");  // no folder: nothing to do
}

// An ETag counts as a digest only when it is exactly 64 hex digits in double quotes; capitals are
// returned in lower case so that they compare equal to a computed digest. In the other rows no
// digest is known, which is not an error.
TEST(DownloadRules, Sha256OfEtags) {
  const std::string hex(64, 'a');
  struct Case {
    std::string etag;
    std::optional<std::string> want;
  } cases[] = {
      {'"' + hex + '"', hex},
      {'"' + std::string(64, 'A') + '"', hex},
      {hex, std::nullopt},                        // no quotes
      {"W/\"" + hex + '"', std::nullopt},          // weak tag
      {'"' + hex.substr(1) + '"', std::nullopt},   // 63 characters
      {'"' + hex + "0\"", std::nullopt},           // 65 characters
      {'"' + std::string(63, 'a') + "g\"", std::nullopt},
      {"\"d41d8cd98f00b204e9800998ecf8427e\"", std::nullopt},  // another digest
  };
  for (const auto& c : cases) EXPECT_EQ(download::sha256_from_etag(c.etag), c.want) << c.etag;
}

// A mismatch can be found only when the hub names a digest. Without one, or with an ETag of
// another form, altered bytes are accepted, and the returned digest describes what was really
// received.
TEST_F(Download, DigestOfTheBytesIsCheckedAgainstTheHub) {
  // Small files take the single stream, 9 MiB the four parts. "altered": the hub flips one byte
  // in the middle of the file under correct headers.
  struct Case {
    const char* name;
    std::uint64_t size;
    bool altered;
    enum { none, on_answer, on_redirect, upper_case, not_a_digest } etag;
    bool ok;
  } cases[] = {
      {"single, no etag", 5000, false, Case::none, true},
      {"single, etag", 5000, false, Case::on_answer, true},
      {"single, altered, no etag", 5000, true, Case::none, true},
      {"single, altered, etag", 5000, true, Case::on_answer, false},
      {"single, altered, etag on the redirect", 5000, true, Case::on_redirect, false},
      {"parts, etag in capitals", 9 * MiB, false, Case::upper_case, true},
      {"parts, altered, etag", 9 * MiB, true, Case::on_answer, false},
      {"parts, altered, etag on the redirect", 9 * MiB, true, Case::on_redirect, false},
      {"parts, altered, other etag", 9 * MiB, true, Case::not_a_digest, true},
  };
  for (const auto& c : cases) {
    const std::string good = test::hub_bytes(0, c.size);
    std::string served = good;
    // Near the middle: byte 2507 of the small file, and for 9 MiB the eighth byte of the third
    // part, so the fault is not in the first piece hashed.
    const std::uint64_t flip = c.size / 2 + 7;
    // Flipping one bit keeps the length and the headers right, which leaves the digest as the only
    // sign.
    if (c.altered) served[flip] = static_cast<char>(served[flip] ^ 0x40);
    std::string tag = '"' + sha256_hex(good) + '"';
    if (c.etag == Case::upper_case)
      for (char& ch : tag) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (c.etag == Case::not_a_digest) tag = "\"0123abcd\"";
    std::vector<std::pair<std::string, std::string>> headers;
    // In the redirect case the final answer carries no digest, so the download must remember the
    // one it saw on the way.
    if (c.etag != Case::none && c.etag != Case::on_redirect) headers.emplace_back("X-Linked-Etag", tag);

    const std::string path = std::string("/") + std::to_string(&c - cases);
    hub.add_file(path, {.size = c.size, .headers = headers,
                        .hook = [served, size = c.size](const HubRequest& r, int) -> std::optional<HubReply> {
                          // The hook has to serve ranges itself because the hub's generated bytes
                          // would not contain the flipped one. A request without a range is
                          // treated as bytes 0 to size - 1.
                          auto spec = r.range.empty() ? std::string("bytes=0-") + std::to_string(size - 1) : r.range;
                          auto dash = spec.find('-');
                          // Skips the six characters of "bytes=" and splits at the dash; both ends
                          // are inclusive, hence the + 1 in the length below.
                          std::uint64_t a = std::stoull(spec.substr(6, dash - 6)), b = std::stoull(spec.substr(dash + 1));
                          std::string body = served.substr(a, b - a + 1);
                          if (r.range.empty()) return HubReply{200, {}, body};
                          return HubReply{206, {{"Content-Range", std::format("bytes {}-{}/{}", a, b, size)}}, body};
                        }});
    std::string from = path;
    if (c.etag == Case::on_redirect) {
      from = path + "-resolve";
      hub.add_redirect(from, path, 302, {{"X-Linked-Etag", tag}});
    }
    const fs::path dest = dir / ("f" + path.substr(1));
    auto r = download::download_file_sha256(ctx(), "m", hub.url(from), dest);
    EXPECT_FALSE(fs::exists(download::partial_path(dest))) << c.name;
    if (c.ok) {
      ASSERT_TRUE(r) << c.name << ": " << r.error();
      // Compared with the served bytes, not the good ones, because the altered rows without a
      // usable digest succeed too.
      EXPECT_EQ(*r, sha256_hex(served)) << c.name;
      EXPECT_TRUE(fs::exists(dest)) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), download::download_digest_mismatch_text) << c.name;
      EXPECT_FALSE(fs::exists(dest)) << c.name;
    }
  }
}

TEST_F(Download, FileDigestStopsAtTheCancelFlag) {
  // The parallel path reads its finished file back: a cancel must not wait for gigabytes.
  const auto file = dir / "blob";
  { std::ofstream(file, std::ios::binary) << std::string(3 * MiB, 'z'); }
  EXPECT_EQ(download::file_sha256(file), sha256_hex(std::string(3 * MiB, 'z')));
  // Set before the call, so the second read must give up with an error instead of returning the
  // digest it could have computed.
  control.cancel = true;
  auto r = download::file_sha256(file, &control.cancel);
  EXPECT_EQ(r.error().kind, ErrorKind::cancelled);
  EXPECT_EQ(download::file_sha256(dir / "missing").error(), "No such file or directory");
}

}  // namespace
}  // namespace quorel

namespace quorel {
namespace {

// One download reads one version of the file. A part is answered 503 once every other part
// has its answer under way; meanwhile the file is replaced by another of the same size, so the
// part's retry meets the new version. The hub names its versions by ETag or Last-Modified, and
// honours If-Range as a web server does, or ignores it.
TEST_F(Download, AFileReplacedMidDownloadStartsOverAndIsNeverMixed) {
  const std::uint64_t size = 9 * MiB;
  const auto ranges = download::split_ranges(size);
  // The second part is the late one; its first request triggers the swap and its retry is the
  // first to meet the new version.
  const std::string late = std::format("bytes={}-{}", ranges[1].start, ranges[1].end);
  struct Case {
    const char* what;
    bool by_etag;
    bool honour_if_range;
  } cases[] = {
      {"ETag, If-Range honoured", true, true},
      {"Last-Modified, If-Range honoured", false, true},
      {"ETag, If-Range ignored", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A separate path per row keeps the request count, which the hook and the probe check rely on,
    // from including earlier rows.
    const std::string path = std::string("/f") + (c.by_etag ? "e" : "m") + (c.honour_if_range ? "h" : "i");
    auto version = [&](std::uint8_t v) {
      HubFile f{.size = size};
      // Same size but other bytes, so a mixture of versions would have the right length and only
      // the content check can reveal it.
      f.variant = v;
      if (c.by_etag) f.etag = std::format("\"v{}\"", v);
      else f.last_modified = std::format("Thu, 17 Dec 2026 10:00:0{} GMT", v);
      // A server that honours If-Range answers a stale validator with the whole new file as 200;
      // one that ignores it sends a 206 with the new ETag. The download has to recognise both.
      f.honour_if_range = c.honour_if_range;
      return f;
    };
    HubFile first = version(0);
    first.hook = [&, path, late](const HubRequest& r, int) -> std::optional<HubReply> {
      if (r.range != late) return std::nullopt;
      // The probe and all four parts have come, so the others are answering the first version.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      // Five requests are the probe and the four parts. The time limit keeps the hub's thread from
      // waiting forever if a part is never requested.
      while (hub.count(path) < 5 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      // The new version has no hook, so the late part's retry and the fresh start are answered
      // normally.
      hub.add_file(path, version(1));
      return HubReply{503, {}, "busy"};
    };
    hub.add_file(path, first);
    auto r = fetch(path, dir / "f");
    ASSERT_TRUE(r) << r.error();
    // The last argument selects the variant: every byte must come from the new version, including
    // those of parts first fetched from the old one.
    EXPECT_TRUE(test::file_matches_hub(dir / "f", size, 1));
    EXPECT_FALSE(fs::exists(download::partial_path(dir / "f")));
    std::size_t probes = 0;
    for (const auto& q : hub.requests()) probes += q.path == path && q.range == "bytes=0-0";
    EXPECT_EQ(probes, 2u);  // started over from a new probe
  }
}

// A file that changes at every look is given up after one fresh start, with a sentence; a
// file replaced between two downloads is simply the new one the second time.
TEST_F(Download, AFileThatKeepsChangingFailsAndOneReplacedBetweenRunsIsFetchedAnew) {
  const std::uint64_t size = 9 * MiB;
  std::atomic<int> looks{0};
  // A std::function is needed because the hook calls `version` again to build the next file, and a
  // lambda stored with auto could not name itself in its own body.
  std::function<HubFile(std::uint8_t)> version = [&](std::uint8_t v) {
    HubFile f{.size = size};
    f.variant = v;
    f.etag = std::format("\"v{}\"", v);
    // Every answer, the probe's included, leaves a newer file behind it.
    f.hook = [&](const HubRequest&, int) -> std::optional<HubReply> {
      hub.add_file("/moving", version(static_cast<std::uint8_t>(++looks)));
      return std::nullopt;
    };
    return f;
  };
  hub.add_file("/moving", version(0));
  auto r = fetch("/moving", dir / "moving");
  ASSERT_FALSE(r);
  // The fresh start meets a changing file as well, and the download then gives up with its own
  // error kind instead of starting over without end.
  EXPECT_EQ(r.error(), download::download_changed_text);
  EXPECT_EQ(r.error().kind, ErrorKind::changed);
  EXPECT_FALSE(fs::exists(dir / "moving"));
  EXPECT_FALSE(fs::exists(download::partial_path(dir / "moving")));
  EXPECT_TRUE(events.done_events().empty());

  HubFile old_file{.size = size};
  old_file.etag = "\"a\"";
  hub.add_file("/f", old_file);
  ASSERT_TRUE(fetch("/f", dir / "f"));
  EXPECT_TRUE(test::file_matches_hub(dir / "f", size, 0));
  HubFile new_file{.size = size};
  // The size is unchanged and only bytes and ETag differ, so keeping the earlier file because its
  // length matches would fail the check below.
  new_file.variant = 7;
  new_file.etag = "\"b\"";
  hub.add_file("/f", new_file);
  ASSERT_TRUE(fetch("/f", dir / "f"));
  EXPECT_TRUE(test::file_matches_hub(dir / "f", size, 7));
}

// A hub that cuts the file at the same length every time: each part is asked twice, and no
// stream from byte 0 follows (it would throw away what the parts hold and show the progress
// falling back to nothing); the download fails as one that stopped short.
TEST_F(Download, AFileCutAtTheSameLengthIsNotReadFromTheStartAgain) {
  const std::uint64_t size = 9 * MiB;
  // Each part is 2.25 MiB and breaks off after 1 MiB. The second attempt stops at the same point,
  // which shows that asking again will not help.
  hub.add_file("/cut", {.size = size, .cut_after = MiB});
  auto r = fetch("/cut", dir / "cut");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::truncated);
  // The number of bytes received is left open, and only the announced total at the end of the text
  // is checked.
  EXPECT_TRUE(r.error().text.starts_with("téléchargement incomplet ")) << r.error();
  EXPECT_TRUE(r.error().text.ends_with(std::format("/{} octets", size))) << r.error();
  auto got = body_ranges("/cut");
  EXPECT_EQ(std::count(got.begin(), got.end(), ""), 0);  // no stream from byte 0
  for (const auto& range : download::split_ranges(size))
    EXPECT_EQ(std::count(got.begin(), got.end(), std::format("bytes={}-{}", range.start, range.end)), 2);
  EXPECT_FALSE(fs::exists(download::partial_path(dir / "cut")));
}

}  // namespace
}  // namespace quorel
