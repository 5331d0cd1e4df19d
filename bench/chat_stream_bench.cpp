// The chat turn's streaming figures against the llama-server double (which streams as fast as
// it can): the turn's token rate against a plain HTTP client reading the same double in the
// same run, the delay from a received SSE line to its "chat:token", and the turn's CPU time
// for 4k, 8k and 16k tokens (linear growth shows as a steady time per token).
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>
#include <thread>

#include "chat/pass.hpp"
#include "chat/reply_store.hpp"
#include "chat/turn.hpp"
#include "support/chat_fixture.hpp"

namespace quorel {
namespace {

using Clock = std::chrono::steady_clock;

Json fast_script(int tokens) {
  Json chunks = Json::array();
  for (int i = 0; i < tokens; ++i) chunks.push_back("mot ");
  return Json::array({Json{{"chunks", chunks}, {"finish_reason", "stop"}}});
}

chat::ChatTurnRequest turn_request(const std::string& conversation) {
  return {conversation, {{"user", "Parle."}}, std::nullopt, {}, std::nullopt};
}

class NullEmitter : public Emitter {
 public:
  void emit(std::string_view, const Json&) override {}
};

// Notes the first and the last "chat:token".
class TokenClock : public Emitter {
 public:
  int tokens = 0;
  Clock::time_point first{}, last{};
  void emit(std::string_view name, const Json&) override {
    if (name != "chat:token") return;
    if (tokens++ == 0) first = Clock::now();
    last = Clock::now();
  }
};

// Tokens read by a plain client from the double's stream: one socket, one request, the body
// read to its end, data lines counted.
struct Read {
  int lines = 0;
  double seconds = 0;  // from the connection to the last data received
};

Read plain_read(std::uint16_t port, const std::string& key) {
  const std::string body = R"({"stream":true,"messages":[{"role":"user","content":"x"}]})";
  const std::string request = "POST /v1/chat/completions HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + key +
                              "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                              "\r\nConnection: close\r\n\r\n" + body;
  const Clock::time_point start = Clock::now();
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return {};
  }
  (void)::write(fd, request.data(), request.size());
  Read out;
  std::string tail;
  char buf[16384];
  const Clock::time_point first = start;
  Clock::time_point last{};
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    std::string window = tail + std::string(buf, static_cast<std::size_t>(n));
    for (auto at = window.find("data:"); at != std::string::npos; at = window.find("data:", at + 5)) ++out.lines;
    last = Clock::now();
    tail = window.substr(window.size() >= 4 ? window.size() - 4 : 0);
  }
  ::close(fd);
  out.seconds = std::chrono::duration<double>(last - first).count();
  return out;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Both rates run from the request (connection included) to the last token received, over the
// same 4,000-token stream, one of each per round, the order alternating between rounds; the
// figure is the ratio of the medians. The turn's side is its streaming pass: request, SSE
// lines, cleaning, events and saves.
void BM_RelayRateAgainstPlainClient(benchmark::State& bench) {
  const int tokens = 4000;
  chattest::ChatDouble d;
  d.start(fast_script(tokens));
  const auto port = *d.runtime.status().port;
  chat::DbReplyStore store(*d.db);
  const chattest::PassParts parts{.prepared = {{"user", "Parle."}}};
  std::vector<double> plain_rates, turn_rates;

  auto plain_rate = [&] {
    Read plain = plain_read(port, d.runtime.api_key());
    return (plain.lines - 2) / plain.seconds;  // the finish line and [DONE] carry no token
  };
  auto turn_rate = [&]() -> std::optional<double> {
    TokenClock events;
    auto message = d.db->add_message(d.conversation_id, "assistant", "");
    auto in = chattest::pass_inputs(d, parts, store, events, *d.runtime.require_base_url() + "/v1/chat/completions",
                                    message->id, d.runtime.api_key());
    chat::ReplyText reply;
    auto t0 = Clock::now();
    auto ran = chat::run_pass(in, reply);
    if (!ran) {
      bench.SkipWithError(ran.error().c_str());
      return std::nullopt;
    }
    return events.tokens / std::chrono::duration<double>(events.last - t0).count();
  };

  bool plain_first = true;
  for (auto _ : bench) {
    if (plain_first) plain_rates.push_back(plain_rate());
    auto turn = turn_rate();
    if (!turn) break;
    turn_rates.push_back(*turn);
    if (!plain_first) plain_rates.push_back(plain_rate());
    plain_first = !plain_first;
  }
  if (turn_rates.empty()) return;
  bench.counters["plain_tok_per_s"] = median(plain_rates);
  bench.counters["turn_tok_per_s"] = median(turn_rates);
  bench.counters["turn_over_plain"] = median(turn_rates) / median(plain_rates);
}
// Many rounds: on a busy machine single rounds of either side vary by half.
BENCHMARK(BM_RelayRateAgainstPlainClient)->Unit(benchmark::kMillisecond)->Iterations(150)->UseRealTime();

// A loopback server of our own holds the answer's head, then writes one SSE line and notes
// when; the emitter notes when that line's "chat:token" goes out.
class LatencyEmitter : public Emitter {
 public:
  std::atomic<Clock::rep> at{0};
  void emit(std::string_view name, const Json&) override {
    if (name == "chat:token" && at.load() == 0) at.store(Clock::now().time_since_epoch().count());
  }
};

void BM_FirstSseByteToToken(benchmark::State& bench) {
  httplib::Server server;
  server.set_tcp_nodelay(true);
  std::atomic<Clock::rep> sent{0};
  server.Post("/v1/chat/completions", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/event-stream", [&](std::size_t, httplib::DataSink& sink) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the head is out, the line not yet
      std::string line = R"(data: {"choices":[{"delta":{"content":"Bonjour"},"finish_reason":"stop"}]})" "\n\n";
      sent.store(Clock::now().time_since_epoch().count());
      sink.write(line.data(), line.size());
      sink.done();
      return true;
    });
  });
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  chattest::ChatDouble d;  // a store for the saves; its double is never started
  chat::DbReplyStore store(*d.db);
  auto message = d.db->add_message(d.conversation_id, "assistant", "");
  const chattest::PassParts parts{.prepared = {{"user", "q"}}};
  double total_ms = 0, worst_ms = 0;
  for (auto _ : bench) {
    LatencyEmitter events;
    auto in = chattest::pass_inputs(d, parts, store, events,
                                    "http://127.0.0.1:" + std::to_string(port) + "/v1/chat/completions", message->id);
    sent.store(0);
    chat::ReplyText reply;
    auto ran = chat::run_pass(in, reply);
    if (!ran) bench.SkipWithError(ran.error().c_str());
    double ms = std::chrono::duration<double, std::milli>(Clock::duration(events.at.load() - sent.load())).count();
    total_ms += ms;
    worst_ms = std::max(worst_ms, ms);
  }
  bench.counters["sse_to_token_ms"] = total_ms / static_cast<double>(bench.iterations());
  bench.counters["worst_ms"] = worst_ms;
  server.stop();
  serving.join();
}
BENCHMARK(BM_FirstSseByteToToken)->Unit(benchmark::kMillisecond)->Iterations(50)->UseRealTime();

// CPU time of the whole turn for a reply of n tokens: its own thread and the store's writer
// (the double runs in a process of its own).
void BM_TurnCpuByReplyLength(benchmark::State& bench) {
  const int tokens = static_cast<int>(bench.range(0));
  chattest::ChatDouble d;
  d.start(fast_script(tokens));
  NullEmitter events;
  chat::ChatServices services{*d.db, d.runtime, d.generation, events};
  for (auto _ : bench) {
    auto id = chat::stream_chat(services, turn_request(d.conversation_id));
    if (!id) bench.SkipWithError(id.error().c_str());
  }
  bench.SetItemsProcessed(bench.iterations() * tokens);
}
BENCHMARK(BM_TurnCpuByReplyLength)
    ->Arg(4096)
    ->Arg(8192)
    ->Arg(16384)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->MeasureProcessCPUTime();

}  // namespace
}  // namespace quorel
