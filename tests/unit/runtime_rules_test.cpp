// The pure rules of the runtime: readiness of a /health answer, the server's command line,
// the load deadline, the error text of a failed start and the start options.
#include <gtest/gtest.h>

#include "runtime/health.hpp"
#include "runtime/opts.hpp"
#include "runtime/server_args.hpp"
#include "models/projector.hpp"
#include "support/runtime_fixture.hpp"

namespace quorel::runtime {
namespace {

// Feeds tables of inputs to the runtime's pure functions and compares the results with literal
// expectations; no server is started. The table tests loop over a local array and stream the
// inputs into the failure message, so a failing row names itself. The argument test builds its
// options with make_opts before calling server_args, so the slot rule and the command line are
// checked together. The projector test at the end is the one that works on real files, inside a
// sandbox it owns.
struct HealthCase {
  std::uint16_t status;
  std::string body;
  bool ready;
};

// The status decides first: 204 passes, while 199, 300 and 503 fail whatever the body. A body that
// mentions loading fails even when it is not valid JSON, as the row with trailing text shows. A
// string status must then be one of the known words, in any letter case but with no spaces around
// it, so "starting" and " ok" fail. A body with no string status, plain text and the empty body
// included, counts as ready.
TEST(HealthIsReady, Table) {
  const HealthCase cases[] = {
      {200, R"({"status":"ok"})", true},
      {200, R"({"status":"OK"})", true},
      {200, R"({"status":"idle"})", true},
      {200, R"({"status":"Ready"})", true},
      {200, R"({"status":"healthy"})", true},
      {200, R"({"status":"running"})", true},
      {204, R"({"status":"ok"})", true},
      {200, R"({"status":"Loading"})", false},
      {200, R"({"status": "LOADING"})", false},
      {200, R"({"status":"loading"} trailing)", false},
      {200, "server is Loading Model now", false},
      {200, R"({"status":"error"})", false},
      {200, R"({"status":"starting"})", false},
      {200, R"({"status":" ok"})", false},
      {200, R"({"status":"ok "})", false},
      {200, R"({"slots_idle":1})", true},
      {200, R"({"status":1})", true},
      {200, R"([1,2])", true},
      {200, "plain text", true},
      {200, "", true},
      {503, R"({"status":"ok"})", false},
      {503, "", false},
      {199, "", false},
      {300, "", false},
      {500, R"({"status":"ok"})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(health_is_ready(c.status, c.body), c.ready) << c.status << " " << c.body;
}

// The entries that do not depend on context or projector, in the order server_args must give them.
// The port is text here although server_args takes it as a number.
std::vector<std::string> fixed_entries(const std::string& model, const std::string& port, const std::string& ngl) {
  return {"-m",  model, "--host", "127.0.0.1", "--port", port,   "-ngl", ngl,  "-fa",
          "on",  "-ctk", "q8_0",   "-ctv",      "q8_0",   "-b",   "512",  "-ub", "256",
          "--cache-prompt",        "--slot-prompt-similarity", "0.50"};
}

// tail is what must follow the fixed entries; an absent mmproj means no --mmproj pair at the end.
struct ArgsCase {
  std::uint32_t context;
  std::optional<std::string> mmproj;
  std::vector<std::string> tail;
};

// Up to 16384 the context is given per slot for two slots; from 32768 on it is given once through
// -c. Vector equality makes the order of the entries part of the check.
TEST(ServerArgs, EveryContextSizeWithAndWithoutProjector) {
  const ArgsCase cases[] = {
      {8192, std::nullopt, {"-np", "2", "--kv-unified-per-slot", "8192"}},
      {16384, std::nullopt, {"-np", "2", "--kv-unified-per-slot", "16384"}},
      {32768, std::nullopt, {"-c", "32768"}},
      {65536, std::nullopt, {"-c", "65536"}},
      {131072, std::nullopt, {"-c", "131072"}},
      {262144, std::nullopt, {"-c", "262144"}},
      {8192, "/m/mmproj-x.gguf", {"-np", "2", "--kv-unified-per-slot", "8192", "--mmproj", "/m/mmproj-x.gguf"}},
      {32768, "/m/mmproj-x.gguf", {"-c", "32768", "--mmproj", "/m/mmproj-x.gguf"}},
  };
  for (const auto& c : cases) {
    auto expected = fixed_entries("/m/model é.gguf", "41234", "99");
    // Checks the helper itself: adjacent string literals join silently, so a comma lost between
    // "-ub" and "256" would leave 20 entries and a misleading mismatch below.
    ASSERT_EQ(expected.size(), 21u);
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    const RuntimeOpts opts = make_opts(c.context, "auto");
    // The space and the accent in the model path must survive inside a single entry, with no
    // quoting added.
    EXPECT_EQ(server_args("/m/model é.gguf", 41234, "99", opts, c.mmproj), expected) << c.context;
  }
}

// size is in bytes; ngl is the same text the command line carries.
struct DeadlineCase {
  std::uint64_t size;
  std::string ngl;
  long seconds;
};

// The rows fit 90 seconds plus 35 per started GiB, or 50 when ngl is "0", with at least one GiB
// counted and a ceiling of 900. So 4,300,000,000 bytes count as 5 GiB: 90 + 5 * 35 = 265, or 340
// with "0". At UINT64_MAX, rounding up by adding gib - 1 would wrap round to a tiny size and the
// shortest deadline, hence those two rows.
TEST(LoadDeadline, Table) {
  constexpr std::uint64_t gib = 1ull << 30;
  const DeadlineCase cases[] = {
      {0, "99", 125},
      {0, "0", 140},
      {1, "99", 125},
      {gib, "99", 125},
      {gib + 1, "99", 160},
      {gib + 1, "0", 190},
      {4'300'000'000ull, "99", 265},
      {4'300'000'000ull, "0", 340},
      {23 * gib, "99", 895},
      {23 * gib + 1, "99", 900},
      {16 * gib, "0", 890},
      {16 * gib + 1, "0", 900},
      {UINT64_MAX, "99", 900},
      {UINT64_MAX, "0", 900},
  };
  for (const auto& c : cases)
    EXPECT_EQ(load_deadline(c.size, c.ngl).count(), c.seconds) << c.size << " ngl " << c.ngl;
}

TEST(StartFailure, TailIsLastCharactersAndBlankTailIsDropped) {
  // 1006 characters in all, so the default limit of 900 must drop the first line and 100 of the
  // accented letters.
  std::string log = "début\n";
  for (int i = 0; i < 1000; ++i) log += "é";
  const std::string tail = log_tail(log);
  EXPECT_EQ(tail, std::string(log.end() - 1800, log.end()));  // 900 two-byte characters

  EXPECT_EQ(log_tail("short é"), "short é");
  EXPECT_EQ(log_tail("ok\xff\xfe"), "");  // not UTF-8: no tail at all
  // The limit counts characters, not bytes: two characters here are four bytes, since the euro
  // sign takes three.
  EXPECT_EQ(log_tail("abc€", 2), "c€");

  // A tail made of nothing but white space adds nothing to the message. Any other tail follows
  // after an empty line and keeps its own final newline.
  EXPECT_EQ(start_failure_text("attente", "\n\n  \n"), "attente");
  EXPECT_EQ(start_failure_text("attente", ""), "attente");
  EXPECT_EQ(start_failure_text("attente", "ligne\n"), "attente\n\nligne\n");
}

// The wording follows by_signal alone. 130 stays an exit status, although shells use 128 + 2 to
// report an interrupt.
TEST(StartFailure, ExitStatusWording) {
  EXPECT_EQ(describe_exit({.by_signal = false, .number = 1}), "exit status: 1");
  EXPECT_EQ(describe_exit({.by_signal = false, .number = 0}), "exit status: 0");
  EXPECT_EQ(describe_exit({.by_signal = false, .number = 130}), "exit status: 130");
  EXPECT_EQ(describe_exit({.by_signal = true, .number = 9}), "signal: 9 (SIGKILL)");
  EXPECT_EQ(describe_exit({.by_signal = true, .number = 15}), "signal: 15 (SIGTERM)");
}

// The slot count drops from two to one between 16384 and 32768. The acceleration setting is
// matched exactly, so other letter case, a leading space or empty text all fall back to Auto.
TEST(RuntimeOpts, SlotsAndAcceleration) {
  EXPECT_EQ(make_opts(8192, "auto").parallel, 2);
  EXPECT_EQ(make_opts(16384, "auto").parallel, 2);
  EXPECT_EQ(make_opts(32768, "auto").parallel, 1);
  EXPECT_EQ(make_opts(262144, "auto").parallel, 1);
  EXPECT_EQ(accel_from_setting("gpu"), AccelMode::Gpu);
  EXPECT_EQ(accel_from_setting("cpu"), AccelMode::Cpu);
  EXPECT_EQ(accel_from_setting("GPU"), AccelMode::Auto);
  EXPECT_EQ(accel_from_setting(" cpu"), AccelMode::Auto);
  EXPECT_EQ(accel_from_setting(""), AccelMode::Auto);
  EXPECT_EQ(make_opts(8192, "cpu"), (RuntimeOpts{8192, 2, AccelMode::Cpu}));
}

// Compared as text, so the key order counts too, and an absent value must appear as null instead
// of its key being left out.
TEST(RuntimeStatusJson, EveryKeyWrittenAbsentAsNull) {
  EXPECT_EQ(dump_compact(to_json(RuntimeStatus{})),
            R"({"running":false,"ready":false,"port":null,"model_path":null,"binary_path":null})");
  RuntimeStatus s{true, true, 4242, "/m/a.gguf", "/b/llama-server"};
  EXPECT_EQ(dump_compact(to_json(s)),
            R"({"running":true,"ready":true,"port":4242,"model_path":"/m/a.gguf","binary_path":"/b/llama-server"})");
}

// The projector is written into the folder the model path names: only that folder counts.
TEST(ProjectorFetch, OnlyWhenThePathsFolderIsTheModelsFolder) {
  namespace fs = std::filesystem;
  // The two link cases below mirror each other: if the rule followed the link to the model file,
  // both answers would flip.
  rttest::RuntimeSandbox sandbox;
  const auto inside = sandbox.make_model("Qwen3-VL-8B-Instruct-Q4_K_M.gguf");
  EXPECT_TRUE(models::projector_may_be_fetched(inside.string()));
  const auto outside = sandbox.make_model("mine.gguf", 16, sandbox.tmp() / "elsewhere");
  EXPECT_FALSE(models::projector_may_be_fetched(outside.string()));

  // A link elsewhere that points into the models folder would put the download elsewhere.
  const auto link_dir = sandbox.tmp() / "links";
  fs::create_directories(link_dir);
  fs::create_symlink(inside, link_dir / inside.filename());
  EXPECT_FALSE(models::projector_may_be_fetched((link_dir / inside.filename()).string()));

  // A link inside the models folder: the download lands in the models folder.
  fs::create_symlink(outside, inside.parent_path() / "linked.gguf");
  EXPECT_TRUE(models::projector_may_be_fetched((inside.parent_path() / "linked.gguf").string()));
}

}  // namespace
}  // namespace quorel::runtime
