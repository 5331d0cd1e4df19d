// The two runtime figures: "runtime_start" to ready against a double that is ready at once
// (everything measured is our own overhead plus the double's exec and bind), and
// "runtime_status" while a start holds the gate.
#include <benchmark/benchmark.h>

#include <future>
#include <thread>

#include "app/dispatch.hpp"
#include "commands/commands.hpp"
#include "runtime/health.hpp"
#include "runtime/port.hpp"
#include "runtime/runtime_state.hpp"
#include "support/runtime_fixture.hpp"

namespace quorel {
namespace {

using namespace std::chrono_literals;

void BM_StartToReady(benchmark::State& bench) {
  rttest::RuntimeSandbox sandbox;
  rttest::DoubleOnPath fake(sandbox.tmp());
  const auto model = sandbox.make_model("bench.gguf");
  const RuntimeOpts opts{32768, 1, AccelMode::Cpu};
  for (auto _ : bench) {
    RuntimeState rt;
    auto status = rt.start(model.string(), opts, std::nullopt);
    if (!status) bench.SkipWithError(status.error().text.c_str());
    bench.PauseTiming();
    rt.stop();
    bench.ResumeTiming();
  }
}
BENCHMARK(BM_StartToReady)->Unit(benchmark::kMillisecond)->Iterations(20);

// The double's own share: exec, start-up and bind, polled every millisecond. Subtracted
// from BM_StartToReady it leaves our overhead (stop and sweep, lookup, spawn, polling, warm-up).
void BM_DoubleExecToHealthy(benchmark::State& bench) {
  rttest::RuntimeSandbox sandbox;
  for (auto _ : bench) {
    auto port = runtime::pick_port();
    SpawnOptions o;
    o.argv = {rttest::fake_llama_server().string(), "--port", std::to_string(*port)};
    auto child = spawn(o);
    while (!runtime::probe_health(*port)) std::this_thread::sleep_for(1ms);
    bench.PauseTiming();
    child->kill_and_wait();
    bench.ResumeTiming();
  }
}
BENCHMARK(BM_DoubleExecToHealthy)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_StatusWhileLoading(benchmark::State& bench) {
  rttest::RuntimeSandbox sandbox;
  rttest::DoubleOnPath fake(sandbox.tmp());
  fake.set("LLAMA_FAKE_READY_MS", "never");
  const auto model = sandbox.make_model("bench.gguf");
  AppState state;
  state.runtime = std::make_shared<RuntimeState>();
  auto start = std::async(std::launch::async, [&] { return state.runtime->start(model.string(), RuntimeOpts{}, std::nullopt); });
  while (!state.runtime->status().running) std::this_thread::sleep_for(1ms);

  CommandTable table = commands::build_command_table();
  struct Quiet : Emitter {
    void emit(std::string_view, const Json&) override {}
  } events;
  const Json args = Json::object();
  for (auto _ : bench) {
    Call call("runtime_status", args, state, events);
    auto status = table.find("runtime_status")->work(call);
    benchmark::DoNotOptimize(status);
  }
  state.runtime->stop();
  start.get();
}
BENCHMARK(BM_StatusWhileLoading)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorel
