// "runtime_start" to ready against the real llama-server and the tiny chat model, beside the
// server's own time from exec to a healthy /health when started alone with the same
// arguments. The two alternate within each round (which goes first changes every round), and
// the figure is the ratio of the medians of one run. Needs the variables of
// scripts/real-server.sh; run under the machine-wide llama-server lock.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "runtime/health.hpp"
#include "runtime/port.hpp"
#include "runtime/server_args.hpp"
#include "runtime/runtime_state.hpp"
#include "support/real_server.hpp"
#include "support/runtime_fixture.hpp"
#include "util/process.hpp"

namespace quorel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void BM_StartToReadyOverServerAlone(benchmark::State& bench) {
  std::string why;
  auto files = realtest::real_server_files(&why);
  if (!files) {
    bench.SkipWithError(why.c_str());
    return;
  }
  rttest::RuntimeSandbox sandbox;
  realtest::RealServerOnPath on_path(*files, sandbox.tmp() / "server");
  const std::string model = files->chat_model.string();
  const RuntimeOpts opts{8192, 2, AccelMode::Cpu};

  auto ours = [&]() -> double {
    RuntimeState rt;
    const auto start = Clock::now();
    auto status = rt.start(model, opts, std::nullopt);
    const double ms = ms_since(start);
    if (!status) bench.SkipWithError(status.error().text.c_str());
    rt.stop();
    return ms;
  };
  auto alone = [&]() -> double {
    auto port = runtime::pick_port();
    if (!port) {
      bench.SkipWithError(port.error().c_str());
      return 0;
    }
    SpawnOptions o;
    o.argv = {files->server.string()};
    for (auto& arg : runtime::server_args(model, *port, "0", opts, std::nullopt)) o.argv.push_back(std::move(arg));
    o.env = {{"LLAMA_API_KEY", std::string(64, 'k')}};
    o.output_file = sandbox.tmp() / "alone.log";
    const auto start = Clock::now();
    auto child = spawn(o);
    if (!child) {
      bench.SkipWithError(child.error().c_str());
      return 0;
    }
    while (!runtime::probe_health(*port)) std::this_thread::sleep_for(1ms);
    const double ms = ms_since(start);
    child->kill_and_wait();
    return ms;
  };

  std::vector<double> ours_ms, alone_ms;
  bool ours_first = true;
  for (auto _ : bench) {
    if (ours_first) {
      ours_ms.push_back(ours());
      alone_ms.push_back(alone());
    } else {
      alone_ms.push_back(alone());
      ours_ms.push_back(ours());
    }
    ours_first = !ours_first;
  }
  if (ours_ms.empty()) return;
  bench.counters["ours_median_ms"] = median(ours_ms);
  bench.counters["alone_median_ms"] = median(alone_ms);
  bench.counters["ratio"] = median(ours_ms) / median(alone_ms);
}
BENCHMARK(BM_StartToReadyOverServerAlone)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
}  // namespace quorel
