// The chat server's shared state: one child process of llama-server, its port, model, start
// options and API key, behind a short lock, plus the start gate.
//
// Locks: `inner` is held only to read or replace fields and to poll the child without
// waiting; never across a request, a sleep or a kill. The start gate (one permit) is held by
// start() for every attempt, the readiness wait and the warm-up, and by ensure_healthy()
// until its probe answers. status(), base_url(), child_alive() and api_key() never take the
// gate, so they answer at once while a model loads. stop() never takes it either.
//
// Each spawn gets a fresh random key, passed in LLAMA_API_KEY (never on the command line,
// never logged); every request but /health must carry it as "Authorization: Bearer <key>".
#pragma once
#include <cstdint>
#include <atomic>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>

#include "runtime/opts.hpp"
#include "util/process.hpp"
#include "util/error.hpp"

namespace quorel {

inline constexpr const char* runtime_stopped_while_loading_text = "runtime arrêté pendant le chargement";
inline constexpr const char* runtime_wait_stopped_text = "attente du modèle interrompue";

class RuntimeState {
 public:
  RuntimeState() = default;
  RuntimeState(const RuntimeState&) = delete;
  RuntimeState& operator=(const RuntimeState&) = delete;
  // A child still held is killed (its handle owns the process).
  ~RuntimeState();

  // Keeps the running server when it serves this model with these options and still answers;
  // otherwise spawns one (with "--mmproj" when a projector is given), "-ngl 99" then "-ngl 0"
  // in Auto mode. Waits for the gate. A start that a stop overlapped fails with kind stopped.
  Outcome<RuntimeStatus> start(const std::string& model, const RuntimeOpts& opts,
                               const std::optional<std::string>& mmproj);

  // Before a request to the loaded model: waits for the gate (a start in progress finishes
  // first), then fails with the texts the page recognises when no model is loaded. A server
  // that has died or no longer answers is stopped and started again with the model, options and
  // projector it had (the page may send before it could learn of the death); a failed restart
  // fails with the start's text. With a stop flag, the wait for the gate ends once it is set,
  // with runtime_wait_stopped_text, and a stop during a restart ends it the same way.
  Status ensure_healthy(const std::atomic<bool>* stop_wait = nullptr);

  // Kills the child (then never signals it again), clears every field, then sweeps stray
  // servers. Always succeeds; blocks for the sweep.
  Status stop();

  // After a request to the server on `port` broke off: stops that server unless it still runs
  // and answers its health check (up to 3 s), so the page's next turn sees no model loaded and
  // starts one. A newer server (another port, or one spawned meanwhile) is left alone.
  void stop_if_unreachable(std::uint16_t port);

  // A child that has exited counts as neither running nor ready, even before anyone stops it.
  RuntimeStatus status() const;

  // The port of the server held, loading or ready; nullopt when none is.
  std::optional<std::uint16_t> port() const;

  // "http://127.0.0.1:{port}" once ready; nullopt otherwise (require_base_url says why).
  std::optional<std::string> base_url() const;
  Result<std::string> require_base_url() const;

  // True while a child is held and still runs.
  bool child_alive() const;

  // The running child's key for "Authorization: Bearer"; empty when no child is held.
  std::string api_key() const;

 private:
  struct Inner {
    std::optional<Child> child;
    std::optional<std::string> model_path;
    std::optional<RuntimeOpts> opts;
    std::optional<std::string> mmproj;
    std::optional<std::uint16_t> port;
    bool ready = false;
    std::string api_key;
    // Changed by every spawn and every stop: a wait that sees another value lost its child.
    std::uint64_t generation = 0;
  };

  // stop(), but only while the state is still that of `generation`; false when it changed.
  bool stop_generation(std::optional<std::uint64_t> generation);
  Outcome<RuntimeStatus> spawn_server(const std::string& model, std::string_view ngl, const RuntimeOpts& opts,
                                      const std::optional<std::string>& mmproj);
  // ensure_healthy's restart of a lost server, ended by `stop_wait`.
  Status restart_lost(const std::atomic<bool>* stop_wait);
  // Fails when the child of `generation` is gone or exited; the readiness wait's check.
  Outcome<void> check_loading(std::uint64_t generation);

  mutable std::mutex mu_;
  mutable Inner inner_;
  std::uint64_t generations_ = 0;  // under mu_
  // Counts stops as they begin, so a start can tell that one overlapped it even when that
  // stop's sweep, not its own bookkeeping, is what ended the new child.
  std::atomic<std::uint64_t> stops_begun_{0};
  std::binary_semaphore gate_{1};
};

}  // namespace quorel
