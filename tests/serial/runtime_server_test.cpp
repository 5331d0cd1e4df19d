// The chat server's start, reuse, health checks and stop, against the llama-server double.
// Every server here is one this test started; the sweep only ever meets those.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <future>
#include <thread>

#include "runtime/port.hpp"
#include "runtime/readiness.hpp"
#include "runtime/server_args.hpp"
#include "runtime/runtime_state.hpp"
#include "runtime/sweep.hpp"
#include "support/runtime_fixture.hpp"

namespace quorel {
namespace {

using namespace std::chrono_literals;
using rttest::DoubleOnPath;
using rttest::RuntimeSandbox;

// The tests drive one RuntimeState through start, health checks and stop, with the double on the
// PATH playing the server. Settings go through `fake` before the start they should affect. The
// double records each start with its arguments, process id and environment names, and the tests
// count these records to tell a reuse from a restart or a CPU retry. Crashes and hangs are made by
// sending signals to a recorded process id. These are the options most tests start with.
const RuntimeOpts kAuto{32768, 1, AccelMode::Auto};

class RuntimeServerTest : public ::testing::Test {
 protected:
  // The order of these members matters: `fake` and `model` are both built from the sandbox, and
  // `rt` comes last so that it is destroyed first.
  RuntimeSandbox sandbox;
  DoubleOnPath fake{sandbox.tmp()};
  std::filesystem::path model = sandbox.make_model("model.gguf");
  std::shared_ptr<RuntimeState> rt = std::make_shared<RuntimeState>();

  // Runs even when an assertion has left the test early, so the server does not outlive its test.
  void TearDown() override { rt->stop(); }

  // Arguments of the i-th recorded start without the program path, so that they compare directly
  // with server_args(). An index past the last start gives an empty list.
  std::vector<std::string> recorded_args(std::size_t i) {
    auto starts = fake.records("start");
    if (i >= starts.size()) return {};
    auto argv = starts[i]["argv"].get<std::vector<std::string>>();
    argv.erase(argv.begin());
    return argv;
  }
  // Value that follows `-ngl` in the i-th start, or "" without one. The tests read "99" as a GPU
  // attempt and "0" as a CPU one. The `k + 1` bound keeps the read inside the list when the flag
  // is the last entry.
  std::string ngl_of(std::size_t i) {
    auto args = recorded_args(i);
    for (std::size_t k = 0; k + 1 < args.size(); ++k)
      if (args[k] == "-ngl") return args[k + 1];
    return "";
  }
};

TEST_F(RuntimeServerTest, StartsWithExactArgumentsAndTheKeyOnlyInTheEnvironment) {
  // Both rounds use the same `rt` without a stop in between, so the second one replaces a running
  // server.
  for (std::uint32_t context : {8192u, 32768u}) {
    const RuntimeOpts opts = runtime::make_opts(context, "cpu");
    auto status = rt->start(model.string(), opts, std::nullopt);
    ASSERT_TRUE(status) << status.error();
    EXPECT_TRUE(status->running);
    EXPECT_TRUE(status->ready);
    ASSERT_TRUE(status->port);
    EXPECT_EQ(status->model_path, model.string());
    EXPECT_EQ(status->binary_path, rttest::fake_llama_server().string());
    auto starts = fake.records("start");
    ASSERT_FALSE(starts.empty());
    // The port is picked during the start, so the expected list is built from the one the status
    // reports.
    EXPECT_EQ(recorded_args(starts.size() - 1), runtime::server_args(model.string(), *status->port, "0", opts, std::nullopt));
    auto keys = starts.back()["env_keys"].get<std::vector<std::string>>();
    EXPECT_NE(std::find(keys.begin(), keys.end(), "LLAMA_API_KEY"), keys.end());
    EXPECT_NE(std::find(keys.begin(), keys.end(), "LD_LIBRARY_PATH"), keys.end());
    EXPECT_EQ(starts.back()["cwd"], sandbox.bin_dir().string());
    const std::string key = rt->api_key();
    EXPECT_EQ(key.size(), 64u);
    // Command lines can be read by other processes on the machine, so no argument may contain the
    // key, not even as part of a longer text.
    for (auto& arg : recorded_args(starts.size() - 1)) EXPECT_EQ(arg.find(key), std::string::npos);
  }
  EXPECT_EQ(fake.records("start").size(), 2u);  // the context change restarted the server
}

TEST_F(RuntimeServerTest, EveryRequestCarriesTheKeyAndOthersAreRefused) {
  auto status = rt->start(model.string(), kAuto, std::nullopt);
  ASSERT_TRUE(status) << status.error();
  auto requests = fake.records("request");
  ASSERT_EQ(requests.size(), 1u);  // the warm-up
  EXPECT_EQ(requests[0]["path"], "/v1/chat/completions");
  EXPECT_EQ(requests[0]["authorized"], true);

  httplib::Client client("127.0.0.1", *status->port);
  // Three cases follow: no key, a wrong key and the right one. The first two must get the same
  // 401.
  auto anonymous = client.Post("/v1/chat/completions", R"({"messages":[]})", "application/json");
  ASSERT_TRUE(anonymous);
  EXPECT_EQ(anonymous->status, 401);
  auto wrong = client.Post("/v1/embeddings", httplib::Headers{{"Authorization", "Bearer nope"}}, R"({"input":"x"})",
                           "application/json");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 401);
  auto right = client.Post("/v1/embeddings", httplib::Headers{{"Authorization", "Bearer " + rt->api_key()}},
                           R"({"input":"x"})", "application/json");
  ASSERT_TRUE(right);
  EXPECT_EQ(right->status, 200);
  // Health answers without a key, which suits probes such as probe_health() that are given nothing
  // but a port.
  auto health = client.Get("/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
}

TEST_F(RuntimeServerTest, ReusesAnUnchangedServerAndRestartsOnNewOptions) {
  auto first = rt->start(model.string(), kAuto, std::nullopt);
  ASSERT_TRUE(first) << first.error();
  auto second = rt->start(model.string(), kAuto, std::nullopt);
  ASSERT_TRUE(second) << second.error();
  // The same port and a single start record show that the second call found the running server and
  // kept it.
  EXPECT_EQ(second->port, first->port);
  EXPECT_EQ(fake.records("start").size(), 1u);

  // A smaller context restarts the server too; the larger one already running is not taken as good
  // enough.
  const RuntimeOpts smaller = runtime::make_opts(16384, "auto");
  auto third = rt->start(model.string(), smaller, std::nullopt);
  ASSERT_TRUE(third) << third.error();
  ASSERT_EQ(fake.records("start").size(), 2u);
  auto args = recorded_args(1);
  const std::vector<std::string> slot_entries = {"-np", "2", "--kv-unified-per-slot", "16384"};
  // For a context of 16384 the last four arguments must be exactly `-np 2 --kv-unified-per-slot
  // 16384`. The size is given per slot, so no `-c` may appear beside it.
  EXPECT_TRUE(std::equal(slot_entries.begin(), slot_entries.end(), args.end() - 4));
  EXPECT_EQ(std::find(args.begin(), args.end(), "-c"), args.end());
}

TEST_F(RuntimeServerTest, RestartsAServerKilledFromOutside) {
  ASSERT_TRUE(rt->start(model.string(), kAuto, std::nullopt));
  ::kill(fake.records("start")[0]["pid"].get<pid_t>(), SIGKILL);
  // Gives the killed process time to go before its state is asked for.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(rt->child_alive());
  // The model and options are unchanged, so a live server would have been reused; the second start
  // record is due to the death alone.
  auto again = rt->start(model.string(), kAuto, std::nullopt);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(fake.records("start").size(), 2u);
}

TEST_F(RuntimeServerTest, AutoFallsBackToCpuWhenTheGpuAttemptDies) {
  fake.set("LLAMA_FAKE_EXIT_ON_GPU", "1");
  auto status = rt->start(model.string(), kAuto, std::nullopt);
  ASSERT_TRUE(status) << status.error();
  ASSERT_EQ(fake.records("start").size(), 2u);
  // The GPU attempt comes first and dies, then the same start() tries again with no layers
  // offloaded. The caller sees one success.
  EXPECT_EQ(ngl_of(0), "99");
  EXPECT_EQ(ngl_of(1), "0");
}

TEST_F(RuntimeServerTest, GpuAndCpuModesSpawnOnce) {
  fake.set("LLAMA_FAKE_EXIT_ON_GPU", "1");
  auto gpu = rt->start(model.string(), RuntimeOpts{32768, 1, AccelMode::Gpu}, std::nullopt);
  // GPU mode was asked for by name, so the failure is reported and no CPU attempt follows.
  ASSERT_FALSE(gpu);
  EXPECT_TRUE(gpu.error().text.starts_with("llama-server s'est arrêté pendant le chargement (exit status: 1)\n\n"))
      << gpu.error();
  // The server's own log follows the first line of the error after a blank line, which tells the
  // user the cause.
  EXPECT_NE(gpu.error().text.find("GPU offload refused"), std::string::npos);
  ASSERT_EQ(fake.records("start").size(), 1u);
  EXPECT_FALSE(rt->status().running);

  // The setting that kills GPU attempts is still on, yet CPU mode starts. With the one failed GPU
  // start before it, that makes 2 records.
  auto cpu = rt->start(model.string(), RuntimeOpts{32768, 1, AccelMode::Cpu}, std::nullopt);
  ASSERT_TRUE(cpu) << cpu.error();
  ASSERT_EQ(fake.records("start").size(), 2u);
  EXPECT_EQ(ngl_of(1), "0");
}

TEST_F(RuntimeServerTest, TheLastAttemptsErrorCarriesItsOwnLogTail) {
  fake.set("LLAMA_FAKE_READY_MS", "never");
  // The exit comes whatever the mode, so both the GPU attempt and its CPU retry fail.
  fake.set("LLAMA_FAKE_EXIT_WHILE_LOADING_MS", "50");
  auto status = rt->start(model.string(), kAuto, std::nullopt);
  ASSERT_FALSE(status);
  EXPECT_EQ(fake.records("start").size(), 2u);
  const std::string& e = status.error().text;
  EXPECT_TRUE(e.starts_with("llama-server s'est arrêté pendant le chargement (exit status: 3)\n\n")) << e;
  // The text must come from the second attempt, run with `-ngl 0`. Finding `-ngl 99` as well would
  // mean that the log of the first attempt had leaked into it.
  EXPECT_NE(e.find("error loading model (-ngl 0)"), std::string::npos) << e;
  EXPECT_EQ(e.find("-ngl 99"), std::string::npos) << e;
  // A failed start leaves no port behind, so nobody is sent to a server that is gone.
  EXPECT_EQ(rt->status().port, std::nullopt);
}

// A server's own exit code above 128 is not a signal: the wait status tells them apart.
TEST_F(RuntimeServerTest, AnExitDuringTheLoadIsWordedByHowTheServerEnded) {
  // The first and third cases are the pair to watch: 130 is also 128 + 2, the usual shell code for
  // SIGINT, yet one server exited by itself and the other was killed.
  const struct {
    const char* how;
    const char* words;
  } cases[] = {
      {"130", "(exit status: 130)"},
      {"1", "(exit status: 1)"},
      {"signal:2", "(signal: 2 (SIGINT))"},
      {"signal:9", "(signal: 9 (SIGKILL))"},
  };
  fake.set("LLAMA_FAKE_READY_MS", "never");
  fake.set("LLAMA_FAKE_EXIT_WHILE_LOADING_MS", "50");
  for (const auto& c : cases) {
    fake.set("LLAMA_FAKE_EXIT_STATUS", c.how);
    // CPU mode makes a single attempt, so the error is that of the one exit set up for this case.
    auto status = rt->start(model.string(), RuntimeOpts{32768, 1, AccelMode::Cpu}, std::nullopt);
    ASSERT_FALSE(status) << c.how;
    EXPECT_TRUE(status.error().text.starts_with(std::string("llama-server s'est arrêté pendant le chargement ") + c.words))
        << c.how << ": " << status.error().text;
  }
}

TEST_F(RuntimeServerTest, LogTailRules) {
  // With its usual output off, the double's log is just what the test writes to the file below.
  // The file is rewritten before each start, while its path is set once.
  fake.set("LLAMA_FAKE_QUIET", "1");
  fake.set("LLAMA_FAKE_EXIT_ON_GPU", "1");
  const auto log = sandbox.tmp() / "log.txt";
  fake.set("LLAMA_FAKE_LOG_FILE", log.string());
  const RuntimeOpts gpu{32768, 1, AccelMode::Gpu};
  const std::string exited = "llama-server s'est arrêté pendant le chargement (exit status: 1)";

  rttest::write_file(log, "\n\n   \n\n");
  auto blank = rt->start(model.string(), gpu, std::nullopt);
  ASSERT_FALSE(blank);
  // A log of blank lines counts as empty, so the error has neither a tail nor the blank line that
  // would come before it.
  EXPECT_EQ(blank.error(), exited);

  // The byte 0xff cannot occur in UTF-8, and it costs the whole tail, the readable "ok" included.
  rttest::write_file(log, "ok\xff\n");
  auto invalid = rt->start(model.string(), gpu, std::nullopt);
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error(), exited);

  // The 600 rounds add 1200 characters of 3 bytes each, so the last 900 lie wholly in that run and
  // the first line falls out.
  std::string long_log = "tête\n";
  for (int i = 0; i < 600; ++i) long_log += "日本";
  rttest::write_file(log, long_log);
  auto longer = rt->start(model.string(), gpu, std::nullopt);
  ASSERT_FALSE(longer);
  EXPECT_EQ(longer.error(), exited + "\n\n" + runtime::log_tail(long_log, 900));
  // The limit counts characters and not bytes: 900 * 3 = 2700 bytes, plus 2 for the blank line. A
  // limit of 900 bytes would keep just 300 characters.
  EXPECT_EQ(longer.error().text.size(), exited.size() + 2 + 900 * 3);
}

TEST_F(RuntimeServerTest, WarmupFailureNeverFailsTheStart) {
  fake.set("LLAMA_FAKE_WARMUP_STATUS", "500");
  // The warm-up request is part of start(), but a 500 to it changes neither the result nor the
  // ready flag.
  auto status = rt->start(model.string(), kAuto, std::nullopt);
  ASSERT_TRUE(status) << status.error();
  EXPECT_TRUE(status->ready);
}

TEST_F(RuntimeServerTest, MissingModelOrProgramFailsWithoutStopping) {
  auto missing = rt->start("/nonexistent/x.gguf", kAuto, std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "modèle introuvable: /nonexistent/x.gguf");
  // The model is checked before anything is spawned.
  EXPECT_TRUE(fake.records("start").empty());

  rttest::ScopedEnv empty_path("PATH", sandbox.tmp().string());
  // The status looks the program up by itself, with no start needed, and finds none on this PATH.
  EXPECT_EQ(rt->status().binary_path, std::nullopt);
  auto no_program = rt->start(model.string(), kAuto, std::nullopt);
  ASSERT_FALSE(no_program);
  EXPECT_EQ(no_program.error(), "llama-server introuvable. Utilisez ensure_runtime pour le télécharger.");
}

TEST_F(RuntimeServerTest, EnsureHealthyTexts) {
  auto never = rt->ensure_healthy();
  ASSERT_FALSE(never);
  EXPECT_EQ(never.error(), "runtime non démarré. Relancez une réponse.");
  // require_base_url() turns the missing address into a text for the user, while base_url() just
  // returns nothing.
  EXPECT_EQ(rt->require_base_url().error(), "runtime non démarré. Relancez une réponse.");
  EXPECT_EQ(rt->base_url(), std::nullopt);

  auto status = rt->start(model.string(), kAuto, std::nullopt);
  ASSERT_TRUE(status) << status.error();
  EXPECT_TRUE(rt->ensure_healthy());
  EXPECT_EQ(rt->base_url(), "http://127.0.0.1:" + std::to_string(*status->port));

  // A dead server is started again with its model and options.
  ::kill(fake.records("start")[0]["pid"].get<pid_t>(), SIGKILL);
  std::this_thread::sleep_for(100ms);
  auto dead = rt->ensure_healthy();
  ASSERT_TRUE(dead) << dead.error();
  ASSERT_EQ(fake.records("start").size(), 2u);
  EXPECT_TRUE(rt->status().ready);
  EXPECT_EQ(rt->status().model_path, model.string());
  // The restart picks a new port, so an address read before ensure_healthy() may be out of date
  // after it.
  EXPECT_NE(rt->status().port, status->port);

  // When the model cannot be started again, the start's own text says why.
  ::kill(fake.records("start")[1]["pid"].get<pid_t>(), SIGKILL);
  // With the file gone the restart stops at the model check, and ensure_healthy() must pass that
  // text on unchanged.
  std::filesystem::remove(model);
  auto gone = rt->ensure_healthy();
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "modèle introuvable: " + model.string());
  EXPECT_FALSE(rt->status().running);
  // The old port is dropped as well, although the last start never got as far as a process.
  EXPECT_EQ(rt->status().port, std::nullopt);
}

TEST_F(RuntimeServerTest, EnsureHealthyStartsAMuteServerAgain) {
  ASSERT_TRUE(rt->start(model.string(), kAuto, std::nullopt));
  // A stopped process still accepts connections (the kernel queues them) but never answers.
  ::kill(fake.records("start")[0]["pid"].get<pid_t>(), SIGSTOP);
  // The process is alive, so a check of the child alone would pass; it takes an unanswered health
  // request to notice. SIGTERM would stay pending on a stopped process, while SIGKILL ends it.
  auto mute = rt->ensure_healthy();
  ASSERT_TRUE(mute) << mute.error();
  EXPECT_EQ(fake.records("start").size(), 2u);
  EXPECT_TRUE(rt->status().ready);
}

// A stop asked while the lost server is started again ends the restart at once.
TEST_F(RuntimeServerTest, AStopEndsTheRestartOfALostServer) {
  ASSERT_TRUE(rt->start(model.string(), kAuto, std::nullopt));
  // Set after the first start, so it affects just the replacement, which then keeps loading until
  // something ends it.
  fake.set("LLAMA_FAKE_READY_MS", "never");
  ::kill(fake.records("start")[0]["pid"].get<pid_t>(), SIGKILL);
  // ensure_healthy() gets the address of this flag, and the thread writes to it. The thread is
  // declared later and so joins before the flag is destroyed.
  std::atomic<bool> stop{false};
  std::jthread stopper([&] {
    while (fake.records("start").size() < 2) std::this_thread::sleep_for(5ms);
    // Set once the second start is on record, so the stop falls within the wait for the
    // replacement and not before it.
    stop = true;
  });
  auto stopped = rt->ensure_healthy(&stop);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), runtime_wait_stopped_text);
  EXPECT_FALSE(rt->status().running);
}

TEST_F(RuntimeServerTest, StatusAnswersWhileAStartWaitsAndAStopEndsTheWait) {
  fake.set("LLAMA_FAKE_READY_MS", "never");
  // The start blocks while the model loads, so it runs on another thread and leaves this one free
  // to ask for the status.
  auto start = std::async(std::launch::async, [&] { return rt->start(model.string(), kAuto, std::nullopt); });
  RuntimeStatus loading;
  // Polls for up to 100 * 20 ms, about 2 seconds, until the loading server has a port.
  for (int i = 0; i < 100 && !loading.port; ++i) {
    std::this_thread::sleep_for(20ms);
    loading = rt->status();
  }
  EXPECT_TRUE(loading.running);
  EXPECT_FALSE(loading.ready);
  ASSERT_TRUE(loading.port);
  EXPECT_EQ(loading.model_path, model.string());
  // A server that is loading gets a text of its own, different from that of one not started.
  EXPECT_EQ(rt->require_base_url().error(), "runtime en cours de chargement");

  while (fake.records("start").empty()) std::this_thread::sleep_for(5ms);
  // The first process is on record by now, so the single start counted below means that no retry
  // followed the stop.
  rt->stop();
  auto result = start.get();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().text.starts_with("runtime arrêté pendant le chargement")) << result.error();
  // The kind lets a caller tell a stop that was asked for from a real failure without reading the
  // text.
  EXPECT_EQ(result.error().kind, ErrorKind::stopped);
  EXPECT_EQ(fake.records("start").size(), 1u);  // a stop is not a GPU failure: no CPU retry
  EXPECT_FALSE(rt->status().running);
  EXPECT_FALSE(rt->status().ready);
}

TEST_F(RuntimeServerTest, EnsureHealthyWaitsForAStartInProgress) {
  // The server stays in the loading state for 400 ms, which leaves time for the second call to
  // arrive during the start.
  fake.set("LLAMA_FAKE_READY_MS", "400");
  auto start = std::async(std::launch::async, [&] { return rt->start(model.string(), kAuto, std::nullopt); });
  while (!rt->status().running) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(rt->ensure_healthy());  // waits for the gate, then sees the ready server
  ASSERT_TRUE(start.get());
}

TEST_F(RuntimeServerTest, ReadinessWaitTimesOutAndChecksTheChildEachPass) {
  fake.set("LLAMA_FAKE_READY_MS", "never");
  auto port = runtime::pick_port();
  ASSERT_TRUE(port) << port.error();
  SpawnOptions o;
  // Spawned directly, without a RuntimeState, so that the wait is tested alone.
  o.argv = {rttest::fake_llama_server().string(), "--port", std::to_string(*port)};
  auto child = spawn(o);
  ASSERT_TRUE(child) << child.error();
  int checks = 0;
  // The callback stands for the check that the child is alive and always reports success, so the
  // 700 ms limit is what ends the wait. More than 2 calls show that it is asked again on each pass
  // and not once.
  auto waited = runtime::wait_until_ready(*port, 700ms, [&] {
    ++checks;
    return Status{};
  });
  // Comes before the assertions, since a failed one would leave the test with the process still
  // running.
  child->kill_and_wait();
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error(), "timeout: le modèle met trop longtemps à charger");
  EXPECT_GT(checks, 2);
}

TEST_F(RuntimeServerTest, StopEndsTheChildAndStraysEvenOnesIgnoringSigterm) {
  ASSERT_TRUE(rt->start(model.string(), kAuto, std::nullopt));
  // A running process keeps the environment it was started with, so this affects the stray and not
  // the server started above.
  rttest::ScopedEnv stubborn("LLAMA_FAKE_IGNORE_SIGTERM", "1");
  SpawnOptions o;
  o.argv = {rttest::fake_llama_server().string(), "--port", "0"};
  const auto mark = runtime::server_mark();  // as a crashed run of this app left it
  // `rt` has no handle on this process; the mark in its environment is what the sweep can know it
  // by.
  o.env = {{mark.name, mark.value}};
  auto stray = spawn(o);
  ASSERT_TRUE(stray);
  // Leaves the stray time to start up before the stop reaches it.
  std::this_thread::sleep_for(100ms);

  // Has to end both processes. The stray's wait() then gives 128 + 9 = 137, so it was SIGKILL that
  // ended it, as SIGTERM is ignored there.
  rt->stop();
  EXPECT_FALSE(rt->status().running);
  EXPECT_EQ(rt->status().port, std::nullopt);
  // The sweep killed our stray; reaping it tells how it ended.
  EXPECT_EQ(stray->wait(), 128 + SIGKILL);
  EXPECT_TRUE(rt->stop());  // twice is harmless
}

}  // namespace
}  // namespace quorel
