// A test double of llama-server: the same command line, /health, /v1/chat/completions (plain
// and server-sent events), /v1/embeddings, /props, /tokenize, /detokenize and /apply-template
// on the given host and port, with the API key check of LLAMA_API_KEY. A streamed reply keeps
// to its slot's context and to "max_tokens" as the real server does, counted in the double's
// tokens (tokens.hpp): a prompt that fills the slot is refused, a reply stops with "length"
// where either limit falls, and "stream_options.include_usage" adds the usage chunk.
// Scripted through LLAMA_FAKE_* variables:
//   LLAMA_FAKE_RECORD=<file>            append argv/pid/env keys, each request and each chat
//                                       request's JSON body (record.hpp)
//   LLAMA_FAKE_READY_MS=<n>|never       /health answers "loading" until then (default 0)
//   LLAMA_FAKE_EXIT_ON_GPU=1            exit at once (status 1) when started with -ngl 99
//   LLAMA_FAKE_EXIT_WHILE_LOADING_MS=<n> exit (status 3) after n ms if still loading
//   LLAMA_FAKE_EXIT_STATUS=<n>|signal:<n> how that exit ends: that status, or raising that signal
//   LLAMA_FAKE_HEALTH_HANG=1            /health accepts the connection and never answers
//   LLAMA_FAKE_HEALTH_BODY=<text>       body of a ready /health (default {"status":"ok"})
//   LLAMA_FAKE_WARMUP_STATUS=<code>     answer a one-token completion with this status
//   LLAMA_FAKE_IGNORE_SIGTERM=1         keep running on SIGTERM
//   LLAMA_FAKE_LOG_FILE=<file>          copy these bytes to standard output at start
//   LLAMA_FAKE_QUIET=1                  write nothing else to the log
//   LLAMA_FAKE_SCRIPT=<file>            scripted chat turns (script.hpp)
//   LLAMA_FAKE_EMBED_DIM=<n>            embedding dimension (default 8)
//   LLAMA_FAKE_EMBED_REVERSE=1          embedding rows in reverse index order
//   LLAMA_FAKE_EMBED_UNEVEN=1           odd requests answer one row short, even ones one extra
//   LLAMA_FAKE_EMBED_REJECT=<word>      answer 500 to any embedding request with an input holding it,
//                                       as the real server refuses an input too large for its batch
//   LLAMA_FAKE_EMBED_STATUS=<code>      answer every embedding request with this status
//   LLAMA_FAKE_EMBED_FAIL_FIRST=<n>     answer the first n embedding requests with 503
//   LLAMA_FAKE_EMBED_CRASH=<word>       exit (status 1), unanswered, on an input holding it
//   LLAMA_FAKE_EMBED_DELAY_MS=<n>       answer each embedding request n ms late
//   LLAMA_FAKE_PORT_TAKEN=<n>           the first n starts of this record file find their port
//                                       held by another program, and end as the real server does
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "record.hpp"
#include "script.hpp"
#include "tokens.hpp"
#include "util/json.hpp"

using quorel::Json;
using Clock = std::chrono::steady_clock;

namespace {

extern "C" char** environ;

std::string env_or(const char* name, std::string fallback = {}) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

struct Args {
  std::string host = "127.0.0.1";
  int port = 8080;
  std::string ngl;
  bool embeddings = false;
  int context = 4096;        // -c, or --kv-unified-per-slot with -np
  int per_slot = 0;
  int parallel = 1;
  int slot_context() const { return parallel > 1 && per_slot > 0 ? per_slot : context / std::max(1, parallel); }
};

Args parse_args(int argc, char** argv) {
  Args a;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (arg == "--host") a.host = value();
    else if (arg == "--port") a.port = std::atoi(value().c_str());
    else if (arg == "-ngl" || arg == "--n-gpu-layers") a.ngl = value();
    else if (arg == "--embeddings" || arg == "--embedding") a.embeddings = true;
    else if (arg == "-c" || arg == "--ctx-size") a.context = std::atoi(value().c_str());
    else if (arg == "-np" || arg == "--parallel") a.parallel = std::atoi(value().c_str());
    else if (arg == "--kv-unified-per-slot") a.per_slot = std::atoi(value().c_str());
  }
  return a;
}

Args& args() {
  static Args a;
  return a;
}

void record_start(int argc, char** argv) {
  Json args = Json::array();
  for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
  Json keys = Json::array();
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    keys.push_back(entry.substr(0, entry.find('=')));
  }
  char cwd[4096] = {};
  fake::record(Json{{"event", "start"}, {"argv", args}, {"env_keys", keys}, {"cwd", getcwd(cwd, sizeof cwd) ? cwd : ""}});
}

// How many starts the record file holds, this one included.
int starts_recorded() {
  std::ifstream in(env_or("LLAMA_FAKE_RECORD"));
  int starts = 0;
  for (std::string line; std::getline(in, line);)
    if (line.find(R"("event":"start")") != std::string::npos) ++starts;
  return starts;
}

void copy_log_file() {
  std::string path = env_or("LLAMA_FAKE_LOG_FILE");
  if (path.empty()) return;
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

bool authorized(const httplib::Request& req) {
  const std::string key = env_or("LLAMA_API_KEY");
  if (key.empty()) return true;  // the real server asks for no key unless one is set
  return req.get_header_value("Authorization") == "Bearer " + key;
}

// Refuses an unauthorized request as the real server does; records every request.
bool admit(const httplib::Request& req, httplib::Response& res) {
  bool ok = authorized(req);
  fake::record(Json{{"event", "request"}, {"path", req.path}, {"authorized", ok}});
  if (!ok) {
    res.status = 401;
    res.set_content(R"({"error":{"code":401,"message":"Invalid API Key","type":"authentication_error"}})",
                    "application/json");
  }
  return ok;
}

Json chunk_event(const Json& delta, const Json& finish) {
  return Json{{"choices", Json::array({Json{{"index", 0}, {"delta", delta}, {"finish_reason", finish}}})},
              {"object", "chat.completion.chunk"},
              {"model", "local"}};
}

// Waits `ms`, in short steps, false as soon as the client has gone.
bool sleep_while_open(httplib::DataSink& sink, int ms) {
  const auto until = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < until) {
    if (!sink.is_writable()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The prompt evaluation: `ms` of silence, or of prompt_progress chunks every `every_ms` as the
// real server sends them (an opening role delta with null content).
template <class Send>
bool read_prompt(httplib::DataSink& sink, int ms, int every_ms, Send&& send) {
  const auto started = Clock::now();
  const auto total = std::chrono::milliseconds(ms);
  for (;;) {
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    if (every_ms > 0) {
      const int processed = total.count() ? static_cast<int>(1000 * std::min(spent, total) / total) : 1000;
      Json chunk = chunk_event(Json{{"role", "assistant"}, {"content", nullptr}}, nullptr);
      chunk["prompt_progress"] = Json{{"total", 1000}, {"cache", 0}, {"processed", processed}, {"time_ms", spent.count()}};
      if (!send(quorel::dump_compact(chunk))) return false;
    }
    if (spent >= total) return true;
    const int step = every_ms > 0 ? every_ms : ms;
    if (!sleep_while_open(sink, static_cast<int>(std::min<long>(step, (total - spent).count())))) return false;
  }
}

// The whole stream as one text: the raw lines, the chunks, the end (unless truncated).
std::string stream_text(const fake::Turn& turn) {
  std::string out;
  for (const auto& raw : turn.raw) out += raw + "\n";
  for (const auto& c : turn.chunks) out += "data: " + quorel::dump_compact(chunk_event(Json{{"content", c}}, nullptr)) + "\n\n";
  if (!turn.truncate)
    out += "data: " + quorel::dump_compact(chunk_event(Json::object(), turn.finish_reason)) + "\n\ndata: [DONE]\n\n";
  return out;
}

// A stream under a wrong Content-Length: only that many bytes go out, or the connection closes
// before that many were sent.
void answer_with_length(const fake::Turn& turn, httplib::Response& res) {
  const std::string text = stream_text(turn);
  const auto length = static_cast<std::size_t>(turn.content_length);
  res.set_content_provider(length, "text/event-stream", [text, length](std::size_t offset, std::size_t, httplib::DataSink& sink) {
    if (offset >= text.size()) return false;  // a longer promise than the body: close
    const std::size_t n = std::min(text.size(), length) - offset;
    return sink.write(text.data() + offset, n);
  });
}

void answer_chat(const httplib::Request& req, httplib::Response& res) {
  if (!admit(req, res)) return;
  Json body = Json::parse(req.body, nullptr, false);
  if (body.is_discarded()) {
    res.status = 400;
    res.set_content(R"({"error":{"code":400,"message":"invalid JSON","type":"invalid_request_error"}})",
                    "application/json");
    return;
  }
  const bool stream = body.value("stream", false);
  // The start's one-token warm-up is answered apart: it takes no scripted turn.
  if (!stream && body.value("max_tokens", 0) == 1) {
    const std::string warmup_status = env_or("LLAMA_FAKE_WARMUP_STATUS");
    if (!warmup_status.empty()) {
      res.status = std::atoi(warmup_status.c_str());
      res.set_content(R"({"error":{"message":"warm-up refused"}})", "application/json");
      return;
    }
    res.set_content(R"({"choices":[{"index":0,"message":{"role":"assistant","content":"."},"finish_reason":"length"}]})",
                    "application/json");
    return;
  }
  const int slot = args().slot_context();
  const int prompt_tokens = static_cast<int>(fake::tokenize(fake::chat_prompt(body.value("messages", Json()))).size());
  fake::record(Json{{"event", "chat"}, {"body", body}, {"prompt_tokens", prompt_tokens}});
  if (stream && prompt_tokens >= slot) {
    res.status = 400;
    res.set_content(Json{{"error", {{"code", 400},
                                    {"message", "request (" + std::to_string(prompt_tokens) +
                                                    " tokens) exceeds the available context size (" +
                                                    std::to_string(slot) + " tokens), try increasing it"},
                                    {"type", "exceed_context_size_error"},
                                    {"n_prompt_tokens", prompt_tokens},
                                    {"n_ctx", slot}}}}.dump(),
                    "application/json");
    return;
  }
  // What the reply may hold: the slot's room after the prompt, and the request's own limit.
  int allowance = slot - 1 - prompt_tokens;
  if (body.contains("max_tokens") && body["max_tokens"].is_number_integer())
    allowance = std::min(allowance, body["max_tokens"].get<int>());
  const bool include_usage = body.contains("stream_options") && body["stream_options"].is_object() &&
                             body["stream_options"].value("include_usage", false);
  // As a thinking model: it thinks unless the request turns thinking off.
  const Json kwargs = body.value("chat_template_kwargs", Json::object());
  const bool thinks = !(kwargs.is_object() && kwargs.value("enable_thinking", Json()) == Json(false));
  fake::Turn turn = fake::next_turn();
  // The continued message's text, streamed first and outside the reply's token count.
  std::string echo;
  if (turn.echo_prefill && body["messages"].is_array() && !body["messages"].empty()) {
    const Json& last = body["messages"].back();
    if (last.value("role", "") == "assistant" && last["content"].is_string()) echo = last["content"].get<std::string>();
  }
  if (turn.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(turn.delay_ms));
  if (turn.status != 200) {
    res.status = turn.status;
    const std::string refusal =
        Json{{"error", {{"code", turn.status}, {"message", turn.error.empty() ? "scripted failure" : turn.error},
                        {"type", "server_error"}}}}.dump();
    if (turn.error_stall_ms <= 0) return res.set_content(refusal, "application/json");
    res.set_chunked_content_provider("application/json", [refusal, turn](std::size_t, httplib::DataSink& sink) {
      const std::size_t half = refusal.size() / 2;
      if (!sink.write(refusal.data(), half)) return false;
      if (!sleep_while_open(sink, turn.error_stall_ms)) return false;
      sink.write(refusal.data() + half, refusal.size() - half);
      sink.done();
      return true;
    });
    return;
  }
  if (!stream && !turn.body.empty()) return res.set_content(turn.body, "application/json");
  if (!stream) {
    std::string content = echo;
    for (auto& c : turn.chunks) content += c;
    Json answer = {{"choices", Json::array({Json{{"index", 0},
                                                 {"message", {{"role", "assistant"}, {"content", content}}},
                                                 {"finish_reason", turn.finish_reason}}})},
                   {"object", "chat.completion"},
                   {"model", "local"}};
    res.set_content(quorel::dump_compact(answer), "application/json");
    return;
  }
  if (turn.content_length >= 0) return answer_with_length(turn, res);
  const bool progress = body.value("return_progress", false) && turn.progress_ms > 0;
  auto provide = [turn, echo, progress, allowance, include_usage, prompt_tokens, thinks](std::size_t, httplib::DataSink& sink) {
    auto send = [&](const std::string& data) {
      std::string line = "data: " + data + "\n\n";
      return sink.write(line.data(), line.size());
    };
    if (!read_prompt(sink, turn.prompt_ms, progress ? turn.progress_ms : 0, send)) return false;
    for (const auto& raw : turn.raw) {
      std::string line = raw + "\n";
      if (!sink.write(line.data(), line.size())) return false;
    }
    if (!echo.empty() && !send(quorel::dump_compact(chunk_event(Json{{"content", echo}}, nullptr)))) return false;
    int generated = 0;
    bool limited = false;
    const auto paced_from = std::chrono::steady_clock::now();
    // The thought, then the reply, on one schedule and under one allowance: a cut for length
    // may fall inside the thought.
    const std::size_t thought = thinks ? turn.reasoning.size() : 0;
    for (std::size_t i = 0; i < thought + turn.chunks.size() && !limited; ++i) {
      // On a schedule, so that the time spent sending does not slow the rate.
      if (turn.chunks_per_s > 0)
        std::this_thread::sleep_until(paced_from + std::chrono::microseconds(static_cast<long long>(i) * 1000000 / turn.chunks_per_s));
      const bool thinking = i < thought;
      if (!thinking && static_cast<int>(i - thought) == turn.stall_after)
        std::this_thread::sleep_for(std::chrono::milliseconds(turn.stall_ms));
      std::string piece;
      for (const auto& token : fake::token_pieces(thinking ? turn.reasoning[i] : turn.chunks[i - thought])) {
        if (generated == allowance) {
          limited = true;
          break;
        }
        piece += token;
        ++generated;
      }
      if (!piece.empty() &&
          !send(quorel::dump_compact(chunk_event(Json{{thinking ? "reasoning_content" : "content", piece}}, nullptr))))
        return false;
    }
    if (turn.exit_after_chunks) {
      // As a crash mid-reply: what was sent has gone out, the rest never comes.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      std::_Exit(9);
    }
    if (!turn.error.empty()) {
      send(quorel::dump_compact(Json{{"error", {{"code", 500}, {"message", turn.error}, {"type", "server_error"}}}}));
    } else if (!turn.truncate) {
      Json last = chunk_event(Json::object(), limited ? Json("length") : turn.finish_reason);
      last["timings"] = Json{{"cache_n", 0}, {"prompt_n", prompt_tokens}, {"predicted_n", generated}};
      send(quorel::dump_compact(last));
      if (include_usage)
        send(quorel::dump_compact(Json{{"choices", Json::array()},
                                       {"object", "chat.completion.chunk"},
                                       {"usage", {{"completion_tokens", generated},
                                                  {"prompt_tokens", prompt_tokens},
                                                  {"total_tokens", prompt_tokens + generated}}}}));
      send("[DONE]");
    }
    sink.done();
    return true;
  };
  if (turn.close_delimited) return res.set_content_provider("text/event-stream", provide);
  res.set_chunked_content_provider("text/event-stream", provide);
}

// A vector that depends only on the text, so tests can compare runs.
std::vector<float> embed_text(const std::string& text, int dim) {
  std::vector<float> v(static_cast<std::size_t>(dim));
  std::uint32_t h = 2166136261u;
  for (unsigned char c : text) h = (h ^ c) * 16777619u;
  for (int i = 0; i < dim; ++i) {
    h = h * 1664525u + 1013904223u;
    v[static_cast<std::size_t>(i)] = static_cast<float>((h >> 8) % 2000) / 1000.0f - 1.0f;
  }
  return v;
}

void answer_embeddings(const httplib::Request& req, httplib::Response& res) {
  if (!admit(req, res)) return;
  Json body = Json::parse(req.body, nullptr, false);
  std::vector<std::string> inputs;
  if (!body.is_discarded() && body.contains("input")) {
    if (body["input"].is_string()) inputs.push_back(body["input"].get<std::string>());
    else if (body["input"].is_array())
      for (auto& i : body["input"])
        if (i.is_string()) inputs.push_back(i.get<std::string>());
  }
  fake::record(Json{{"event", "embeddings"}, {"inputs", inputs}, {"model", body.is_discarded() ? Json() : body.value("model", Json())}});
  auto refuse = [&](int status, const std::string& message) {
    res.status = status;
    res.set_content(Json{{"error", {{"code", status}, {"message", message}, {"type", "server_error"}}}}.dump(),
                    "application/json");
  };
  static std::atomic<int> requests{0};
  const int request = ++requests;
  if (std::string status = env_or("LLAMA_FAKE_EMBED_STATUS"); !status.empty())
    return refuse(std::atoi(status.c_str()), "scripted failure");
  if (request <= std::atoi(env_or("LLAMA_FAKE_EMBED_FAIL_FIRST", "0").c_str()))
    return refuse(503, "Loading model");
  if (std::string word = env_or("LLAMA_FAKE_EMBED_CRASH"); !word.empty())
    for (const auto& input : inputs)
      if (input.find(word) != std::string::npos) std::_Exit(1);
  if (std::string word = env_or("LLAMA_FAKE_EMBED_REJECT"); !word.empty())
    for (const auto& input : inputs)
      if (input.find(word) != std::string::npos)
        return refuse(500, "input (2301 tokens) is too large to process. increase the physical batch size "
                           "(current batch size: 2048)");
  if (std::string ms = env_or("LLAMA_FAKE_EMBED_DELAY_MS"); !ms.empty())
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(ms.c_str())));
  std::size_t rows = inputs.size();
  if (env_or("LLAMA_FAKE_EMBED_UNEVEN") == "1" && !inputs.empty()) rows = request % 2 ? rows - 1 : rows + 1;
  const int dim = std::max(1, std::atoi(env_or("LLAMA_FAKE_EMBED_DIM", "8").c_str()));
  Json data = Json::array();
  for (std::size_t i = 0; i < rows; ++i) {
    const std::string& text = i < inputs.size() ? inputs[i] : inputs.back();
    data.push_back(Json{{"embedding", embed_text(text, dim)}, {"index", i}, {"object", "embedding"}});
  }
  if (env_or("LLAMA_FAKE_EMBED_REVERSE") == "1") std::reverse(data.begin(), data.end());
  res.set_content(quorel::dump_compact(Json{{"data", data}, {"model", "local"}, {"object", "list"}}),
                  "application/json");
}

}  // namespace

int main(int argc, char** argv) {
  args() = parse_args(argc, argv);
  const Args& args = ::args();
  record_start(argc, argv);
  if (env_or("LLAMA_FAKE_IGNORE_SIGTERM") == "1") ::signal(SIGTERM, SIG_IGN);
  copy_log_file();
  const bool quiet = env_or("LLAMA_FAKE_QUIET") == "1";
  if (!quiet) {
    std::printf("fake llama-server: -ngl %s on %s:%d\n", args.ngl.c_str(), args.host.c_str(), args.port);
    std::fflush(stdout);
  }
  if (std::string taken = env_or("LLAMA_FAKE_PORT_TAKEN"); !taken.empty() && starts_recorded() <= std::atoi(taken.c_str())) {
    std::fprintf(stderr, "load_backend: loaded CPU backend from libggml-cpu.so\n");
    std::fprintf(stderr, "couldn't bind HTTP server socket, hostname: %s, port: %d\n", args.host.c_str(), args.port);
    return 1;
  }
  if (env_or("LLAMA_FAKE_EXIT_ON_GPU") == "1" && args.ngl == "99") {
    if (!quiet) std::fprintf(stderr, "ggml_backend: GPU offload refused\n");
    return 1;
  }

  const auto started = Clock::now();
  const std::string ready_spec = env_or("LLAMA_FAKE_READY_MS", "0");
  const bool never_ready = ready_spec == "never";
  const auto ready_after = std::chrono::milliseconds(never_ready ? 0 : std::atoi(ready_spec.c_str()));
  auto is_ready = [=] { return !never_ready && Clock::now() - started >= ready_after; };

  if (std::string ms = env_or("LLAMA_FAKE_EXIT_WHILE_LOADING_MS"); !ms.empty()) {
    std::thread([=] {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(ms.c_str())));
      if (!is_ready()) {
        if (!quiet) std::fprintf(stderr, "llama_model_load: error loading model (-ngl %s)\n", args.ngl.c_str());
        std::fflush(stderr);
        const std::string how = env_or("LLAMA_FAKE_EXIT_STATUS", "3");
        if (how.starts_with("signal:")) {
          const int sig = std::atoi(how.c_str() + 7);
          ::signal(sig, SIG_DFL);
          ::raise(sig);
        }
        std::_Exit(std::atoi(how.c_str()));
      }
    }).detach();
  }

  httplib::Server server;
  server.set_tcp_nodelay(true);
  const bool hang = env_or("LLAMA_FAKE_HEALTH_HANG") == "1";
  const std::string health_body = env_or("LLAMA_FAKE_HEALTH_BODY", R"({"status":"ok"})");
  server.Get("/health", [&](const httplib::Request&, httplib::Response& res) {
    if (hang) std::this_thread::sleep_for(std::chrono::hours(1));
    if (is_ready()) {
      res.set_content(health_body, "application/json");
    } else {
      res.status = 503;
      res.set_content(R"({"error":{"code":503,"message":"Loading model","type":"unavailable_error"}})",
                      "application/json");
    }
  });
  server.Post("/v1/chat/completions", answer_chat);
  server.Get("/props", [&](const httplib::Request& req, httplib::Response& res) {
    if (!admit(req, res)) return;
    res.set_content(quorel::dump_compact(Json{{"default_generation_settings", {{"n_ctx", args.slot_context()}}},
                                              {"total_slots", args.parallel}}),
                    "application/json");
  });
  server.Post("/tokenize", [&](const httplib::Request& req, httplib::Response& res) {
    if (!admit(req, res)) return;
    Json body = Json::parse(req.body, nullptr, false);
    const std::string content = body.is_object() ? body.value("content", "") : "";
    fake::record(Json{{"event", "tokenize"}, {"bytes", content.size()}});
    res.set_content(quorel::dump_compact(Json{{"tokens", fake::tokenize(content)}}), "application/json");
  });
  server.Post("/detokenize", [&](const httplib::Request& req, httplib::Response& res) {
    if (!admit(req, res)) return;
    Json body = Json::parse(req.body, nullptr, false);
    std::vector<std::int64_t> tokens;
    if (body.is_object() && body.contains("tokens") && body["tokens"].is_array())
      tokens = body["tokens"].get<std::vector<std::int64_t>>();
    res.set_content(quorel::dump_compact(Json{{"content", fake::detokenize(tokens)}}), "application/json");
  });
  server.Post("/apply-template", [&](const httplib::Request& req, httplib::Response& res) {
    if (!admit(req, res)) return;
    Json body = Json::parse(req.body, nullptr, false);
    const Json messages = body.is_object() ? body.value("messages", Json::array()) : Json::array();
    res.set_content(quorel::dump_compact(Json{{"prompt", fake::chat_prompt(messages)}}), "application/json");
  });
  server.Post("/v1/embeddings", answer_embeddings);
  if (!server.listen(args.host, args.port)) {
    std::fprintf(stderr, "couldn't bind HTTP server socket, hostname: %s, port: %d\n", args.host.c_str(), args.port);
    return 1;
  }
  return 0;
}
