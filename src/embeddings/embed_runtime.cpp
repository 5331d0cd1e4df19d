/*
 * Runs the local embedding server as a child process, from model fetch to shutdown. prepare takes
 * the start gate, fetches the model and calls ensure_server, which keeps a healthy server or
 * replaces it through stop and start. Child, port, readiness and key change under mu_, but health
 * polling runs without it, so start_server looks at the state again before it sets ready_. Once
 * shutdown has set closed_, further starts are refused.
 */
#include "embeddings/embed_runtime.hpp"

#include <format>
#include <thread>

#include "paths/paths.hpp"
#include "platform/processes.hpp"
#include "runtime/prepare_spawn.hpp"
#include "util/http.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace quorel {
namespace embeddings {

// With -ngl 0 no model layer goes to the GPU, and -np 1 keeps a single slot, so the 2048-token
// context is not divided between slots.
std::vector<std::string> embed_server_args(const std::string& model, std::uint16_t port) {
  // The batch and micro-batch hold the whole context: the server refuses any input longer than
  // its micro-batch, and a chunk of 480 Chinese characters or dense code runs past 256 tokens.
  return {"-m",     text::utf8_lossy(model), "--host", "127.0.0.1", "--port", std::to_string(port),
          "--embeddings", "-ngl", "0", "-c", "2048", "-b", "2048", "-ub", "2048", "-np", "1"};
}

// A failed connection and the 503 that llama-server gives while loading its model both count as
// not healthy.
bool probe_health(std::uint16_t port) {
  http::Request req;
  req.url = std::format("http://127.0.0.1:{}/health", port);
  req.total_timeout_ms = 2'000;
  req.connect_timeout_ms = 2'000;
  auto res = http::perform(req);
  return res && res->status >= 200 && res->status <= 299;
}

}  // namespace embeddings

namespace {

using Clock = std::chrono::steady_clock;

// Gives the start gate back when the scope ends.
class GateRelease {
 public:
  explicit GateRelease(std::binary_semaphore& gate) : gate_(gate) {}
  ~GateRelease() { gate_.release(); }
  GateRelease(const GateRelease&) = delete;
  GateRelease& operator=(const GateRelease&) = delete;

 private:
  std::binary_semaphore& gate_;
};

}  // namespace

EmbedRuntime::~EmbedRuntime() { stop(); }

Result<std::filesystem::path> EmbedRuntime::model_path() {
  auto models = paths::models_dir();
  if (!models) return fail(models.error());
  return *models / embeddings::model_file_name;
}

bool EmbedRuntime::is_model_present() {
  auto path = model_path();
  std::error_code ec;
  return path && std::filesystem::is_regular_file(*path, ec);
}

Result<bool> EmbedRuntime::prepare(Emitter& events, const NetworkGate& gate, DownloadControl& download, Wait wait) {
  const bool search = wait == Wait::skip_if_busy;
  if (search) {
    // try_acquire may also fail with the gate free; the search is then skipped as if another call
    // held it.
    if (!gate_.try_acquire()) return false;
  } else {
    gate_.acquire();
  }
  // Built only once the permit is held: the early return above must not release it, since going
  // beyond a binary semaphore's one permit is undefined.
  GateRelease release(gate_);
  if (auto fetched = fetch_model(events, gate, download); !fetched) return fail(fetched.error());
  // Only a search keeps to the pause; a Wait::for_gate call tries a new start at once.
  if (search && start_paused()) return fail(embeddings::not_started_text);
  if (auto server = ensure_server(); !server) return fail(server.error());
  return true;
}

std::unique_lock<std::mutex> EmbedRuntime::pass_turn(Wait wait) {
  std::unique_lock turn(pass_mu_, std::defer_lock);
  // The result is dropped because the caller can ask the returned lock whether it owns the mutex.
  if (wait == Wait::skip_if_busy) (void)turn.try_lock();
  else turn.lock();
  return turn;
}

bool EmbedRuntime::start_paused() const {
  std::lock_guard lock(mu_);
  // With the default 60 s, a search 30 s after a failed start is turned away and one at 61 s may
  // start the server.
  return start_failed_at_ && Clock::now() - *start_failed_at_ < retry_pause_;
}

Status EmbedRuntime::ensure_server() {
  std::optional<std::uint16_t> port;
  {
    std::lock_guard lock(mu_);
    if (ready_) port = port_;
  }
  // Probed outside the lock, since the answer can take 2 s and readers of the state would wait as
  // long.
  if (port && embeddings::probe_health(*port)) return {};
  // Clears a dead or hung child and its port and key before a new one takes their place.
  stop();
  return start();
}

Status EmbedRuntime::start() {
  {
    std::lock_guard lock(mu_);
    if (closed_) return fail(embeddings::closed_text);
  }
  auto started = start_server();
  std::lock_guard lock(mu_);
  if (started) start_failed_at_.reset();
  else start_failed_at_ = Clock::now();
  return started;
}

Status EmbedRuntime::start_server() {
  auto model = model_path();
  if (!model) return fail(model.error());
  auto prepared = runtime::prepare_spawn("llama-embed.log", "impossible d’écrire le log embed");
  if (!prepared) return fail(prepared.error());
  const std::uint16_t port = prepared->port;
  SpawnOptions& spawn_opts = prepared->options;
  for (auto& arg : embeddings::embed_server_args(model->string(), port)) spawn_opts.argv.push_back(std::move(arg));
  {
    // Checked and spawned under the lock, so a shutdown either comes first and is seen here, or
    // comes after and finds the child to kill.
    std::lock_guard lock(mu_);
    if (closed_) return fail(embeddings::closed_text);
    auto child = platform::spawn_bound_to_app(spawn_opts);
    if (!child) return fail(std::format("échec démarrage embed server: {}", child.error()));
    child_ = std::move(*child);
    port_ = port;
    // Stays false until a probe succeeds, so requests get not_ready while the model loads.
    ready_ = false;
    api_key_ = std::move(prepared->api_key);
  }

  const auto started = Clock::now();
  for (;;) {
    // Looked at once per round, so the wait can pass the deadline by one probe and one sleep,
    // about 2.25 s.
    if (Clock::now() - started >= ready_deadline_) {
      stop();
      return fail(embeddings::not_started_text);
    }
    if (embeddings::probe_health(port)) {
      std::lock_guard lock(mu_);
      // A stop since the spawn took our child: never mark that state ready.
      if (!child_ || port_ != port) return fail(embeddings::not_started_text);
      ready_ = true;
      log::info(std::format("embeddings: prêt sur :{}", port));
      return {};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    // A child that exits early, for example on a bad model file, ends the wait here instead of at
    // the deadline.
    if (!child_alive()) {
      stop();
      return fail(embeddings::not_started_text);
    }
  }
}

void EmbedRuntime::stop() {
  std::lock_guard lock(mu_);
  // The exchange empties child_ first, so a repeated stop, such as the destructor's after
  // shutdown, finds nothing to kill.
  if (std::optional<Child> running = std::exchange(child_, std::nullopt)) running->kill_and_wait();
  port_.reset();
  ready_ = false;
  api_key_.clear();
}

void EmbedRuntime::shutdown() {
  {
    // Set before stop(), so a start still waiting for the lock sees it. The scope ends first
    // because stop() takes the same non-recursive mutex.
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  stop();
}

bool EmbedRuntime::child_alive() const {
  std::lock_guard lock(mu_);
  if (!child_) return false;
  // No exit status from try_wait means the child still runs.
  return !child_->try_wait().has_value();
}

bool EmbedRuntime::ready() const {
  std::lock_guard lock(mu_);
  return ready_;
}

Result<std::string> EmbedRuntime::require_base_url() const {
  std::lock_guard lock(mu_);
  if (!ready_ || !port_) return fail(embeddings::not_ready_text);
  return std::format("http://127.0.0.1:{}", *port_);
}

std::string EmbedRuntime::api_key() const {
  std::lock_guard lock(mu_);
  // Given out as soon as a child is held, even before it is ready.
  return child_ ? api_key_ : std::string();
}

void EmbedRuntime::remember_refused(std::string content_hash) {
  std::lock_guard lock(mu_);
  refused_.insert(std::move(content_hash));
}

void EmbedRuntime::remember_lost(const std::string& content_hash) {
  std::lock_guard lock(mu_);
  ++lost_[content_hash];
}

// Drops the count, so a later loss counts as the first again.
void EmbedRuntime::forget_lost(const std::string& content_hash) {
  std::lock_guard lock(mu_);
  lost_.erase(content_hash);
}

bool EmbedRuntime::is_lost(const std::string& content_hash) const {
  std::lock_guard lock(mu_);
  return lost_.contains(content_hash);
}

std::vector<std::string> EmbedRuntime::set_aside_hashes() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out(refused_.begin(), refused_.end());
  for (const auto& [hash, times] : lost_)
    if (times > 1) out.push_back(hash);
  return out;
}

}  // namespace quorel
