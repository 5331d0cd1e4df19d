// Downloads of hundreds of megabytes fetched over seconds: hub redirects to signed addresses
// that expire meanwhile, and a piece cut short late. Kept apart from the quick unit tests for
// their size and their run time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <format>
#include <map>
#include <thread>

#include "app/controls.hpp"
#include "download/download.hpp"
#include "download/parallel.hpp"
#include "network/gate.hpp"
#include "support/hub_emitter.hpp"
#include "support/hub_server.hpp"

namespace quorel {
namespace {

namespace fs = std::filesystem;
using test::HubReply;
using test::HubRequest;

constexpr std::uint64_t MiB = 1024 * 1024;

class LargeDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("quorel-dl-large-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  download::DownloadContext ctx() { return {&gate.offline, &control.cancel, download::event_sink(events)}; }

  fs::path dir;
  test::HubServer hub;
  test::RecordingEmitter events;
  NetworkGate gate;
  DownloadControl control;
};

// The hub redirects to addresses that live 3 s. A piece asked, or asked again, after that
// goes back to the hub's own address for a fresh redirect, and so does the single stream.
TEST_F(LargeDownload, ExpiredRedirectAddressesAreAskedAgain) {
  struct Case {
    const char* name;
    std::uint64_t size;
    std::uint64_t bytes_per_second;  // per connection, so the download outlives the address
    bool cut_late;                   // one part cut short after its address expired
  };
  for (const auto& c : {Case{"200 MiB, a part retried after the address expired", 200 * MiB, 0, true},
                        Case{"1 GiB, pieces asked after the address expired", 1024 * MiB, 40 * MiB, false}}) {
    SCOPED_TRACE(c.name);
    const std::string stored = std::format("/store/{}.gguf", c.size);
    const auto parts = download::download_pieces(c.size);
    const auto& cut = parts[2];
    std::atomic<bool> cut_done{!c.cut_late};
    hub.add_file(stored, {.size = c.size, .bytes_per_second = c.bytes_per_second,
                          .hook = [&](const HubRequest& r, int) -> std::optional<HubReply> {
                            if (r.range != std::format("bytes={}-{}", cut.start, cut.end) || cut_done.exchange(true))
                              return std::nullopt;
                            std::this_thread::sleep_for(std::chrono::milliseconds(3500));
                            return HubReply{206,
                                            {{"Content-Range", std::format("bytes {}-{}/{}", cut.start, cut.end, c.size)}},
                                            test::hub_bytes(cut.start, MiB)};
                          }});
    const std::string asked = std::format("/resolve/{}.gguf", c.size);
    hub.add_signed_redirect(asked, stored, std::chrono::seconds(3));
    const fs::path dest = dir / "m.gguf";
    const auto began = std::chrono::steady_clock::now();
    auto r = download::download_file(ctx(), "m", hub.url(asked), dest, std::nullopt, download::Content::gguf);
    EXPECT_TRUE(r) << r.error();
    if (!r) continue;
    std::printf("%s: %.1f s\n", c.name,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    EXPECT_TRUE(test::file_matches_hub(dest, c.size));
    fs::remove(dest);
  }
}

// A piece cut short near the end of a 1 GiB file: the digest keeps what it has read, so the
// shown progress falls by no more than the failed attempt's own bytes, and every other piece
// is fetched once.
TEST_F(LargeDownload, LatePieceCutShortTakesBackOnlyItsOwnBytes) {
  const std::uint64_t size = 1024 * MiB;
  const auto pieces = download::download_pieces(size);
  const auto& last = pieces.back();
  const std::string last_range = std::format("bytes={}-{}", last.start, last.end);
  const std::uint64_t cut_bytes = last.end - last.start + 1 - 4 * MiB;
  auto shown = [this] {
    auto all = events.events();
    return all.empty() ? std::uint64_t{0} : all.back().second["downloaded"].get<std::uint64_t>();
  };
  std::atomic<int> seen{0};
  hub.add_file("/f.gguf", {.size = size, .hook = [&](const HubRequest& r, int) -> std::optional<HubReply> {
                             if (r.range != last_range) return std::nullopt;
                             if (++seen > 1) {
                               // The retry waits a few reports, so any fall in between is seen.
                               std::this_thread::sleep_for(std::chrono::milliseconds(600));
                               return std::nullopt;
                             }
                             // Every earlier piece is in place and checked before this one fails.
                             while (shown() < last.start) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                             return HubReply{206,
                                             {{"Content-Range", std::format("bytes {}-{}/{}", last.start, last.end, size)}},
                                             test::hub_bytes(last.start, cut_bytes)};
                           }});
  const fs::path dest = dir / "f.gguf";
  auto r = download::download_file(ctx(), "m", hub.url("/f.gguf"), dest);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(test::file_matches_hub(dest, size));

  std::uint64_t previous = 0, largest_fall = 0;
  for (const auto& [name, p] : events.events()) {
    const auto d = p["downloaded"].get<std::uint64_t>();
    if (d < previous) largest_fall = std::max(largest_fall, previous - d);
    previous = d;
  }
  EXPECT_LE(largest_fall, cut_bytes) << "fell by " << largest_fall / MiB << " MiB";
  std::map<std::string, int> asked;
  for (const auto& req : hub.requests())
    if (req.range != "bytes=0-0") ++asked[req.range];
  EXPECT_EQ(asked.size(), pieces.size());
  for (const auto& [range, n] : asked) EXPECT_EQ(n, range == last_range ? 2 : 1) << range;
}

}  // namespace
}  // namespace quorel
