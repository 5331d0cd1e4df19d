// Downloads of 2 GiB from a loopback hub: the parallel path against `curl -o` of the same
// file in the same run, the resident memory while it runs, the event rate, and how soon a
// cancelled download has left no ".partial" behind. Run by hand:
//   build/bench/download_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "app/controls.hpp"
#include "download/download.hpp"
#include "download/partial_path.hpp"
#include "download/sha256.hpp"
#include "support/hub_server.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr std::uint64_t kSize = 2ull << 30;

class TimedEmitter : public quorel::Emitter {
 public:
  void emit(std::string_view, const quorel::Json&) override {
    std::lock_guard lock(mu_);
    times_.push_back(Clock::now());
  }
  // The most events seen in any one-second window.
  std::size_t max_per_second() {
    std::lock_guard lock(mu_);
    std::size_t best = 0, lo = 0;
    for (std::size_t hi = 0; hi < times_.size(); ++hi) {
      while (times_[hi] - times_[lo] >= std::chrono::seconds(1)) ++lo;
      best = std::max(best, hi - lo + 1);
    }
    return best;
  }
  std::size_t count() {
    std::lock_guard lock(mu_);
    return times_.size();
  }

 private:
  std::mutex mu_;
  std::vector<Clock::time_point> times_;
};

long rss_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
  return 0;
}

// Samples the resident size while `work` runs; answers the largest growth in MiB.
template <class F>
double rss_growth_mib(F work) {
  long base = rss_kib();
  std::atomic<long> peak{base};
  std::atomic<bool> done{false};
  std::thread sampler([&] {
    while (!done) {
      peak = std::max(peak.load(), rss_kib());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  work();
  done = true;
  sampler.join();
  return static_cast<double>(peak - base) / 1024.0;
}

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

fs::path bench_dir() {
  fs::path dir = fs::temp_directory_path() / ("quorel-dl-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir;
}

// The SHA-256 of the hub's file of kSize bytes, as the hub names it.
std::string hub_sha256() {
  quorel::download::Sha256 hash;
  constexpr std::uint64_t block = 16ull << 20;
  for (std::uint64_t at = 0; at < kSize; at += block) hash.update(quorel::test::hub_bytes(at, std::min(block, kSize - at)));
  return hash.finish();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Whichever download goes second runs slower here (the first one's file is still being
// written back), so ours and curl take turns going first, over an even number of rounds, and
// the figure is the ratio of the medians: curl's time over ours (above 1: ours is faster).
// Ours is the verified download a model gets: the hub names the file's SHA-256 and length,
// and the file must be a GGUF file of that length.
void BM_Parallel2GiBAgainstCurl(benchmark::State& state) {
  quorel::test::HubServer hub;
  hub.add_file("/big.gguf", {.size = kSize,
                             .linked_size = std::to_string(kSize),
                             .headers = {{"X-Linked-Etag", '"' + hub_sha256() + '"'}}});
  fs::path dir = bench_dir();
  std::vector<double> ours_s, curl_s;
  double grown = 0;
  std::size_t event_count = 0, max_events = 0;
  bool ours_first = true;
  auto ours = [&] {
    TimedEmitter events;
    quorel::DownloadControl control;
    quorel::Outcome<void> result;
    auto t0 = Clock::now();
    grown = std::max(grown, rss_growth_mib([&] {
      result = quorel::download::download_file({.cancel = &control.cancel, .progress = quorel::download::event_sink(events)},
                                               "m", hub.url("/big.gguf"), dir / "ours.gguf", std::nullopt,
                                               quorel::download::Content::gguf);
    }));
    ours_s.push_back(seconds_since(t0));
    if (!result) state.SkipWithError(result.error().text.c_str());
    event_count = events.count();
    max_events = std::max(max_events, events.max_per_second());
    fs::remove(dir / "ours.gguf");
  };
  auto curl = [&] {
    std::string cmd = "curl -s -o '" + (dir / "curl.gguf").string() + "' '" + hub.url("/big.gguf") + "'";
    auto t0 = Clock::now();
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("curl failed");
    curl_s.push_back(seconds_since(t0));
    fs::remove(dir / "curl.gguf");
  };
  for (auto _ : state) {
    if (ours_first) {
      ours();
      curl();
    } else {
      curl();
      ours();
    }
    ours_first = !ours_first;
  }
  fs::remove_all(dir);
  if (ours_s.empty()) return;
  state.counters["ours_MiBps"] = kSize / median(ours_s) / (1 << 20);
  state.counters["curl_MiBps"] = kSize / median(curl_s) / (1 << 20);
  state.counters["ratio"] = median(curl_s) / median(ours_s);
  state.counters["rss_growth_MiB"] = grown;
  state.counters["events"] = static_cast<double>(event_count);
  state.counters["max_events_per_s"] = static_cast<double>(max_events);
}
// An even count: each order goes first equally often.
BENCHMARK(BM_Parallel2GiBAgainstCurl)->Iterations(6)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Cancel2GiB(benchmark::State& state) {
  quorel::test::HubServer hub;
  hub.add_file("/big.gguf", {.size = kSize});
  fs::path dir = bench_dir();
  fs::path dest = dir / "cancel.gguf";
  for (auto _ : state) {
    TimedEmitter events;
    quorel::DownloadControl control;
    std::thread worker([&] {
      (void)quorel::download::download_file({.cancel = &control.cancel, .progress = quorel::download::event_sink(events)},
                                            "m", hub.url("/big.gguf"), dest);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // well into the parts
    auto t0 = Clock::now();
    control.cancel = true;
    while (fs::exists(quorel::download::partial_path(dest)) && seconds_since(t0) < 10)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    double gone = seconds_since(t0);
    worker.join();
    state.counters["cancel_to_no_partial_ms"] = gone * 1000;
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_Cancel2GiB)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
