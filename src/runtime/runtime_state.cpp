/*
 * Holds the single server child and hands out its address, key and status. Fields are copied or
 * moved out under the mutex, and slow work such as probes, kills and sweeps runs after it is
 * released. Each stop installs an empty state with a new generation, which is how a waiting start
 * or a late caller learns that its server is gone. A lost server is restarted from the model,
 * options and projector saved before the stop.
 */
#include "runtime/runtime_state.hpp"

#include <chrono>
#include <format>
#include <thread>

#include "runtime/gate_hold.hpp"
#include "runtime/health.hpp"
#include "runtime/sweep.hpp"
#include "runtime/locate.hpp"
#include "util/log.hpp"

namespace quorel {

RuntimeState::~RuntimeState() {
  std::optional<Child> child;
  {
    std::lock_guard lock(mu_);
    child = std::move(inner_.child);
  }
  if (child) child->kill_and_wait();
}

Status RuntimeState::stop() {
  stop_generation(std::nullopt);
  return {};
}

bool RuntimeState::stop_generation(std::optional<std::uint64_t> generation) {
  std::optional<Child> child;
  {
    std::lock_guard lock(mu_);
    // Compared under the same lock that takes the child, so a server spawned since the caller's
    // look is not killed.
    if (generation && inner_.generation != *generation) return false;
    // Raised before the child is taken, so a start that loses its child to this stop already sees
    // the changed count.
    stops_begun_.fetch_add(1);
    child = std::move(inner_.child);
    inner_ = Inner{};
    // The reset zeroes the generation; the separate counter keeps numbers from coming back, so an
    // old one cannot match a newer server.
    inner_.generation = ++generations_;
  }
  if (child) {
    // Child never signals a process it already reaped, so a pid reused since is safe.
    child->kill_and_wait();
    child->wait();
  }
  // Runs even when no child was held, since strays are not tracked in the state.
  runtime::stop_orphan_llama_server();
  return true;
}

void RuntimeState::stop_if_unreachable(std::uint16_t port) {
  std::uint64_t generation;
  {
    std::lock_guard lock(mu_);
    if (inner_.port != port) return;
    // The probe below runs unlocked and can take seconds; this number ties the later stop to the
    // server seen here.
    generation = inner_.generation;
  }
  if (child_alive() && runtime::probe_health(port)) return;
  if (stop_generation(generation)) log::warn("runtime lost mid-request, stopped");
}

Status RuntimeState::ensure_healthy(const std::atomic<bool>* stop_wait) {
  runtime::GateHold gate(gate_, stop_wait);
  if (!gate.held()) return fail(runtime_wait_stopped_text);
  bool ready;
  std::optional<std::uint16_t> port;
  {
    std::lock_guard lock(mu_);
    ready = inner_.ready;
    port = inner_.port;
  }
  // A port without readiness means a spawned server is still loading; neither means none was
  // started.
  if (!ready) return fail(port ? "runtime en cours de chargement" : "runtime non démarré. Relancez une réponse.");
  if (!port) return fail("runtime non démarré");
  const bool alive = child_alive();
  if (alive && runtime::probe_health(*port)) return {};
  log::warn(alive ? "runtime mute, restarting llama-server" : "runtime died, restarting llama-server");
  // start() takes this same single permit, so keeping it through the restart would block forever.
  gate.release();
  return restart_lost(stop_wait);
}

Status RuntimeState::restart_lost(const std::atomic<bool>* stop_wait) {
  std::optional<std::string> model, mmproj;
  std::optional<RuntimeOpts> opts;
  {
    // Copied first because stop() clears these fields.
    std::lock_guard lock(mu_);
    model = inner_.model_path;
    opts = inner_.opts;
    mmproj = inner_.mmproj;
  }
  stop();
  if (!model || !opts) return fail("le moteur s'est arrêté. Relancez une réponse.");
  // A stop asked meanwhile stops the new server, which ends the start's wait for it.
  std::jthread watcher;
  if (stop_wait)
    watcher = std::jthread([this, stop_wait](std::stop_token done) {
      while (!done.stop_requested()) {
        if (stop_wait->load(std::memory_order_acquire)) {
          stop();
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
  auto started = start(*model, *opts, mmproj);
  // Assigning an empty jthread asks the watcher to end and joins it, so it cannot call stop()
  // after this line.
  watcher = {};
  // Checked before the start's own result, so an interrupted caller gets the interruption text and
  // not a load error.
  if (stop_wait && stop_wait->load(std::memory_order_acquire)) return fail(runtime_wait_stopped_text);
  if (!started) return fail(started.error().text);
  return {};
}

RuntimeStatus RuntimeState::status() const {
  RuntimeStatus s;
  {
    std::lock_guard lock(mu_);
    // The page loads a model only when the server is not ready: a dead one must not say so.
    s.running = inner_.child.has_value() && !inner_.child->try_wait().has_value();
    s.ready = inner_.ready && s.running;
    s.port = inner_.port;
    s.model_path = inner_.model_path;
  }
  // Looked up after the lock is released, so the file search does not hold up other callers.
  if (auto exe = runtime::find_llama_server()) s.binary_path = exe->string();
  return s;
}

std::optional<std::uint16_t> RuntimeState::port() const {
  std::lock_guard lock(mu_);
  return inner_.port;
}

Result<std::string> RuntimeState::require_base_url() const {
  std::lock_guard lock(mu_);
  if (inner_.ready && inner_.port) return std::format("http://127.0.0.1:{}", *inner_.port);
  if (inner_.ready) return fail("runtime non démarré");
  if (inner_.port) return fail("runtime en cours de chargement");
  return fail("runtime non démarré. Relancez une réponse.");
}

std::optional<std::string> RuntimeState::base_url() const {
  auto url = require_base_url();
  if (!url) return std::nullopt;
  return *url;
}

bool RuntimeState::child_alive() const {
  std::lock_guard lock(mu_);
  if (!inner_.child) return false;
  return !inner_.child->try_wait().has_value();
}

std::string RuntimeState::api_key() const {
  std::lock_guard lock(mu_);
  return inner_.child ? inner_.api_key : std::string();
}

}  // namespace quorel
