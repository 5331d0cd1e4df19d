// A disk that fills up while a download writes: the download ends at the first refused write
// with the system's "No space left on device", without retrying a part, without a single
// stream from byte 0, and leaves no partial file. The disk is a small tmpfs of the test's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <format>

#include "app/controls.hpp"
#include "download/download.hpp"
#include "download/partial_path.hpp"
#include "network/gate.hpp"
#include "support/hub_emitter.hpp"
#include "support/hub_server.hpp"
#include "support/small_disk.hpp"

namespace quorel {
namespace {

namespace fs = std::filesystem;
using test::HubFile;
using test::HubReply;
using test::HubRequest;

constexpr std::uint64_t MiB = 1024 * 1024;

class DownloadDiskFull : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!disk.mounted()) GTEST_SKIP() << "no small disk to fill: " << disk.reason();
  }
  download::DownloadContext ctx() { return {&gate.offline, &control.cancel, download::event_sink(events)}; }
  // The hub answers the first request after the probe once the disk has only `keep` bytes left.
  HubFile filling(HubFile file, std::uint64_t keep) {
    file.hook = [this, keep](const HubRequest& r, int) -> std::optional<HubReply> {
      if (r.range != "bytes=0-0" && !filled.exchange(true)) disk.fill_leaving(keep);
      return std::nullopt;
    };
    return file;
  }
  std::vector<std::string> body_ranges(const std::string& path) {
    std::vector<std::string> out;
    for (const auto& r : hub.requests())
      if (r.path == path && r.range != "bytes=0-0") out.push_back(r.range);
    return out;
  }

  // First, so that the hub's threads see it as well.
  test::SmallDisk disk{24 * MiB};
  test::HubServer hub;
  test::RecordingEmitter events;
  NetworkGate gate;
  DownloadControl control;
  std::atomic<bool> filled{false};
};

TEST_F(DownloadDiskFull, EndsAtOnceWithTheSystemsWords) {
  struct Case {
    const char* what;
    HubFile file;
    std::size_t requests;  // after the probe
  } cases[] = {
      {"four ranged parts", {.size = 12 * MiB}, 4},
      {"one stream", {.size = 6 * MiB, .accept_ranges = std::nullopt}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    filled = false;
    std::error_code ec;
    fs::remove(disk.path() / "filler", ec);
    const std::string path = std::format("/{}", c.requests);
    hub.add_file(path, filling(c.file, 512 * 1024));
    const fs::path dest = disk.path() / "model.gguf";
    auto r = download::download_file(ctx(), "m", hub.url(path), dest);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "No space left on device");
    EXPECT_EQ(r.error().kind, ErrorKind::disk_full);
    EXPECT_EQ(body_ranges(path).size(), c.requests);  // no retry, no stream from byte 0
    EXPECT_FALSE(fs::exists(download::partial_path(dest)));
    EXPECT_FALSE(fs::exists(dest));
    EXPECT_TRUE(events.done_events().empty());
  }
}

}  // namespace
}  // namespace quorel
