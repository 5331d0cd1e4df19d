// A stand-in for llama-server in the real-server tests: it runs the real server given in
// QUOREL_CAPPED_SERVER with the same arguments on a port of its own, and relays every request
// to it from the port it was given, with "max_tokens" of a chat completion lowered to
// QUOREL_CAPPED_MAX_TOKENS (default 8). QUOREL_CAPPED_BODY_FILE may name a file holding a JSON
// object, read at each request so a test can change it while the app runs: its "max_tokens"
// replaces that cap, its "pace_ms" spaces the relayed chunks of a streamed answer by that many
// milliseconds (a reply a test can stop mid-stream), its other members are set in the body
// (as "ignore_eos": true, so the model writes to the cap).
// The tiny test model writes a few tokens a second on a busy machine; the cap keeps each pass
// short without changing the application's requests. QUOREL_CAPPED_THREADS, when set, is the
// real server's --threads: by default it takes every core, and then crawls (under a token a
// second) as soon as other work holds one of them.
//
// Installed under the name llama-server (a symlink), so the application's sweep sees it. It
// ends with the real server: a stop signal is passed on, and the real server dies with it.
#include <httplib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "util/http.hpp"
#include "util/json.hpp"

namespace {

pid_t server_pid = -1;

void pass_on(int sig) {
  if (server_pid > 0) ::kill(server_pid, sig);
}

int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// The control file's object, or an empty one.
quorel::Json body_overrides() {
  const char* path = std::getenv("QUOREL_CAPPED_BODY_FILE");
  if (!path || !*path) return quorel::Json::object();
  std::FILE* f = std::fopen(path, "r");
  if (!f) return quorel::Json::object();
  std::string text;
  char buf[512];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  std::fclose(f);
  quorel::Json doc = quorel::Json::parse(text, nullptr, false);
  return doc.is_object() ? doc : quorel::Json::object();
}

// The body with its token budget capped, when it is a JSON object asking for more, and the
// control file's members set.
std::string capped(const std::string& body, long cap) {
  quorel::Json doc = quorel::Json::parse(body, nullptr, false);
  if (!doc.is_object()) return body;
  quorel::Json overrides = body_overrides();
  overrides.erase("pace_ms");
  if (auto it = overrides.find("max_tokens"); it != overrides.end() && it->is_number_integer() && it->get<long>() > 0) {
    cap = it->get<long>();
    overrides.erase(it);
  }
  for (const char* key : {"max_tokens", "n_predict"})
    if (auto it = doc.find(key); it != doc.end() && it->is_number_integer() && it->get<long>() > cap) *it = cap;
  for (auto& [key, value] : overrides.items()) doc[key] = value;
  return quorel::dump_compact(doc);
}

// With QUOREL_CAPPED_RECORD set, each chat request as the application sent it, one line each:
// {"authorized": whether it carried "Bearer " and this spawn's key, "body": its body}, so tests
// can count passes, read their budgets and see the key sent.
void record(const httplib::Request& req) {
  const char* path = std::getenv("QUOREL_CAPPED_RECORD");
  if (!path || !*path) return;
  const char* key = std::getenv("LLAMA_API_KEY");
  const bool authorized = key && *key && req.get_header_value("Authorization") == std::string("Bearer ") + key;
  static std::mutex mu;
  std::lock_guard lock(mu);
  quorel::Json line{{"authorized", authorized}, {"body", quorel::Json::parse(req.body, nullptr, false)}};
  std::FILE* f = std::fopen(path, "a");
  if (!f) return;
  std::fputs((quorel::dump_compact(line) + "\n").c_str(), f);
  std::fclose(f);
}

// Upstream bytes handed from the relaying thread to the answer's content provider.
struct Channel {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::string> chunks;
  bool head = false, done = false, closed = false;  // closed: our client went away
  bool broken = false;  // the upstream exchange failed after its head: the client's breaks too
  long status = 0;
  std::string content_type = "application/json";
};

void relay(const httplib::Request& req, httplib::Response& res, int upstream_port, long cap) {
  auto ch = std::make_shared<Channel>();
  quorel::http::Request up;
  up.method = req.method;
  up.url = "http://127.0.0.1:" + std::to_string(upstream_port) + req.path;
  for (const auto& [name, value] : req.headers) {
    if (name == "Authorization" || name == "Content-Type") up.headers.emplace_back(name, value);
  }
  const bool chat = req.path == "/v1/chat/completions";
  long pace_ms = 0;
  if (chat) {
    quorel::Json overrides = body_overrides();
    if (auto it = overrides.find("pace_ms"); it != overrides.end() && it->is_number_integer()) pace_ms = it->get<long>();
  }
  if (chat) record(req);
  up.body = chat ? capped(req.body, cap) : req.body;
  up.connect_timeout_ms = 5'000;
  up.on_head = [ch](const quorel::http::Response& head) {
    std::lock_guard lock(ch->mu);
    ch->status = head.status;
    if (auto type = head.header("content-type")) ch->content_type = *type;
    ch->head = true;
    ch->cv.notify_all();
    return true;
  };
  up.on_body = [ch](std::string_view data) {
    std::lock_guard lock(ch->mu);
    if (ch->closed) return false;
    ch->chunks.emplace_back(data);
    ch->cv.notify_all();
    return true;
  };
  std::thread([ch, up = std::move(up)] {
    auto r = quorel::http::perform(up);
    std::lock_guard lock(ch->mu);
    if (!ch->head) ch->status = r ? r->status : 503;  // not up yet: as the server answers while loading
    else if (!r) ch->broken = true;
    ch->head = ch->done = true;
    ch->cv.notify_all();
  }).detach();

  std::unique_lock lock(ch->mu);
  ch->cv.wait(lock, [&] { return ch->head; });
  res.status = static_cast<int>(ch->status);
  const std::string type = ch->content_type;
  lock.unlock();
  res.set_chunked_content_provider(
      type, [ch, pace_ms](std::size_t, httplib::DataSink& sink) {
        std::unique_lock lock(ch->mu);
        ch->cv.wait(lock, [&] { return !ch->chunks.empty() || ch->done; });
        while (!ch->chunks.empty()) {
          std::string data = std::move(ch->chunks.front());
          ch->chunks.pop_front();
          lock.unlock();
          bool ok = sink.write(data.data(), data.size());
          if (pace_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pace_ms));
          lock.lock();
          if (!ok) return false;
        }
        if (ch->done && ch->broken) return false;  // closed without the stream's end, as a crash leaves it
        if (ch->done) sink.done();
        return true;
      },
      [ch](bool) {
        std::lock_guard lock(ch->mu);
        ch->closed = true;
      });
}

}  // namespace

int main(int argc, char** argv) {
  const char* real = std::getenv("QUOREL_CAPPED_SERVER");
  if (!real || !*real) return 2;
  const char* cap_text = std::getenv("QUOREL_CAPPED_MAX_TOKENS");
  const long cap = cap_text && *cap_text ? std::atol(cap_text) : 8;

  std::vector<std::string> args(argv, argv + argc);
  std::string host = "127.0.0.1";
  int port = 0;
  const int upstream_port = free_port();
  for (std::size_t i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == "--host") host = args[i + 1];
    if (args[i] == "--port") {
      port = std::atoi(args[i + 1].c_str());
      args[i + 1] = std::to_string(upstream_port);
    }
  }
  args[0] = real;
  if (const char* threads = std::getenv("QUOREL_CAPPED_THREADS"); threads && *threads) {
    args.emplace_back("--threads");
    args.emplace_back(threads);
  }

  server_pid = ::fork();
  if (server_pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::vector<char*> cargs;
    for (auto& a : args) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    ::execv(real, cargs.data());
    ::_exit(127);
  }
  ::signal(SIGTERM, pass_on);
  ::signal(SIGINT, pass_on);

  httplib::Server proxy;
  proxy.set_tcp_nodelay(true);
  auto handler = [&](const httplib::Request& req, httplib::Response& res) { relay(req, res, upstream_port, cap); };
  proxy.Get(".*", handler);
  proxy.Post(".*", handler);
  std::thread serving([&] { proxy.listen(host, port); });
  serving.detach();

  // The stand-in lives exactly as long as the real server, and ends as it did.
  int status = 0;
  while (::waitpid(server_pid, &status, 0) < 0 && errno == EINTR) {
  }
  ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}
