// The token rate the page sees from a chat turn against the real inference server with the
// tiny model, set against the server's own generation rate for the very same request (the
// "eval time" line it logs). Needs scripts/real-server.sh (QUOREL_TEST_LLAMA_SERVER,
// QUOREL_TEST_CHAT_MODEL); skipped otherwise.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <thread>
#include <vector>

#include "chat/pass.hpp"
#include "chat/reply_store.hpp"
#include "paths/paths.hpp"
#include "runtime/opts.hpp"
#include "support/chat_fixture.hpp"

namespace quorel {
namespace {

using Clock = std::chrono::steady_clock;

class RateEmitter : public Emitter {
 public:
  int tokens = 0;
  Clock::time_point first, last;
  void emit(std::string_view name, const Json&) override {
    if (name != "chat:token") return;
    if (tokens++ == 0) first = Clock::now();
    last = Clock::now();
  }
};

// The server's generation rates, one per completion, from the "eval time" lines of its log:
// the line is written from the same counters as the answer's timings.predicted_per_second.
std::vector<double> logged_rates(const std::filesystem::path& log) {
  std::string text = rttest::read_file(log);
  static const std::regex line(R"(\n[^\n]*[^t] eval time =[^\n]*?([0-9.]+) tokens per second)");
  std::vector<double> rates;
  for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it) rates.push_back(std::stod((*it)[1]));
  return rates;
}

// The rate of the completion after the `seen` first ones, once the server has logged it (it
// writes the line as it frees the slot, possibly after the last byte of the answer).
std::optional<double> rate_after(const std::filesystem::path& log, std::size_t seen) {
  for (int i = 0; i < 100; ++i) {
    auto rates = logged_rates(log);
    if (rates.size() > seen) return rates[seen];
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

void BM_PageRateOverServerRate(benchmark::State& bench) {
  const char* server = std::getenv("QUOREL_TEST_LLAMA_SERVER");
  const char* model = std::getenv("QUOREL_TEST_CHAT_MODEL");
  if (!server || !model) {
    bench.SkipWithError("the real server was not prepared (scripts/real-server.sh)");
    for (auto _ : bench) {
    }
    return;
  }
  chattest::ChatDouble d;
  auto bin = d.sandbox.tmp() / "real-bin";
  std::filesystem::create_directories(bin);
  std::filesystem::create_symlink(server, bin / "llama-server");
  d.fake.set("PATH", bin.string() + ":" + std::getenv("PATH"));
  auto status = d.runtime.start(model, runtime::make_opts(8192, "cpu"), std::nullopt);
  if (!status) {
    bench.SkipWithError(status.error().text.c_str());
    for (auto _ : bench) {
    }
    return;
  }
  // One pass of 256 tokens: the path every streamed token takes, without the turn's
  // continuation passes (the tiny model rarely ends on its own).
  chat::DbReplyStore store(*d.db);
  chattest::PassParts parts{.prepared = {{"user", "Raconte une longue histoire."}}};
  parts.settings.max_tokens = 256;
  parts.settings.context_size = 8192;
  double page = 0, own = 0;
  int runs = 0;
  for (auto _ : bench) {
    RateEmitter events;
    auto message = d.db->add_message(d.conversation_id, "assistant", "");
    auto in = chattest::pass_inputs(d, parts, store, events, *d.runtime.require_base_url() + "/v1/chat/completions",
                                    message->id, d.runtime.api_key());
    chat::ReplyText reply;
    const auto log = *paths::bin_dir() / "llama-server.log";
    const std::size_t seen = logged_rates(log).size();
    auto ran = chat::run_pass(in, reply);
    if (!ran) {
      bench.SkipWithError(ran.error().c_str());
      break;
    }
    auto rate = rate_after(log, seen);
    double seconds = std::chrono::duration<double>(events.last - events.first).count();
    if (!rate || events.tokens < 2 || seconds <= 0) continue;
    page += (events.tokens - 1) / seconds;
    own += *rate;
    ++runs;
  }
  if (runs) {
    bench.counters["page_tok_per_s"] = page / runs;
    bench.counters["server_tok_per_s"] = own / runs;
    bench.counters["page_over_server"] = page / own;
  }
}
BENCHMARK(BM_PageRateOverServerRate)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
}  // namespace quorel
