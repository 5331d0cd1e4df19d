// RuntimeState::start and the spawn of one server attempt.
#include <sys/stat.h>

#include <format>
#include <fstream>
#include <iterator>

#include "platform/processes.hpp"
#include "runtime/gate_hold.hpp"
#include "runtime/health.hpp"
#include "runtime/prepare_spawn.hpp"
#include "runtime/readiness.hpp"
#include "runtime/server_args.hpp"
#include "runtime/runtime_state.hpp"
#include "util/log.hpp"

namespace quorel {
namespace {

std::string read_log(const std::filesystem::path& log) {
  std::ifstream in(log, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The port is picked free, then bound by the child: another program can take it in between.
constexpr int spawns_per_port_race = 3;
constexpr std::string_view port_taken_log_line = "couldn't bind HTTP server socket";

std::vector<std::string_view> ngl_candidates(AccelMode accel) {
  switch (accel) {
    case AccelMode::Gpu: return {"99"};
    case AccelMode::Cpu: return {"0"};
    case AccelMode::Auto: break;
  }
  return {"99", "0"};
}

}  // namespace

Outcome<RuntimeStatus> RuntimeState::start(const std::string& model, const RuntimeOpts& opts,
                                           const std::optional<std::string>& mmproj) {
  runtime::GateHold gate(gate_);
  struct stat meta{};
  if (::stat(model.c_str(), &meta) != 0) return fail(std::format("modèle introuvable: {}", model));

  std::optional<std::uint16_t> serving_port;
  {
    std::lock_guard lock(mu_);
    if (inner_.ready && inner_.model_path == model && inner_.opts == opts && inner_.port) serving_port = inner_.port;
  }
  if (serving_port) {
    if (child_alive() && runtime::probe_health(*serving_port)) return status();
    log::warn("runtime stale, restarting llama-server");
    stop();
  }

  std::optional<Error> last_error;
  for (std::string_view ngl : ngl_candidates(opts.accel)) {
    auto started = spawn_server(model, ngl, opts, mmproj);
    for (int spawns = 1; failed_as(started, ErrorKind::port_taken) && spawns < spawns_per_port_race; ++spawns)
      started = spawn_server(model, ngl, opts, mmproj);
    if (started) return started;
    last_error = std::move(started.error());
    // A stop during the load is someone's decision and a taken port is no GPU failure: no CPU retry.
    if (ngl == "0" || opts.accel != AccelMode::Auto || last_error->kind == ErrorKind::stopped ||
        last_error->kind == ErrorKind::port_taken)
      return std::unexpected(std::move(*last_error));
    log::warn(std::format("runtime GPU failed, fallback CPU: {}", last_error->text));
  }
  return std::unexpected(last_error.value_or(Error("impossible de démarrer le runtime")));
}

Outcome<RuntimeStatus> RuntimeState::spawn_server(const std::string& model, std::string_view ngl,
                                                  const RuntimeOpts& opts, const std::optional<std::string>& mmproj) {
  stop();
  const std::uint64_t stops_before = stops_begun_.load();
  auto prepared = runtime::prepare_spawn("llama-server.log", "impossible d'écrire le log runtime");
  if (!prepared) return fail(prepared.error());
  const std::uint16_t port = prepared->port;
  const auto& log_path = prepared->log_path;

  if (mmproj) log::info(std::format("vision mmproj: {}", *mmproj));
  SpawnOptions& spawn_opts = prepared->options;
  for (auto& arg : runtime::server_args(model, port, ngl, opts, mmproj)) spawn_opts.argv.push_back(std::move(arg));
  auto child = platform::spawn_bound_to_app(spawn_opts);
  if (!child) return fail(std::format("échec démarrage llama-server: {}", child.error()));

  std::uint64_t generation;
  std::optional<Child> replaced;  // never expected: the stop above cleared it
  {
    std::lock_guard lock(mu_);
    replaced = std::move(inner_.child);
    inner_.child = std::move(*child);
    inner_.port = port;
    inner_.model_path = model;
    inner_.opts = opts;
    inner_.mmproj = mmproj;
    inner_.ready = false;
    inner_.api_key = std::move(prepared->api_key);
    inner_.generation = generation = ++generations_;
  }
  if (replaced) replaced->kill_and_wait();

  std::error_code ec;
  const std::uint64_t size = std::filesystem::file_size(model, ec);
  const auto deadline = runtime::load_deadline(ec ? 0 : size, ngl);
  auto waited = runtime::wait_until_ready(port, deadline, [&] { return check_loading(generation); });
  std::string key_for_warmup;
  if (waited) {
    // A stop that landed after the last probe took our child: never mark that state ready.
    std::lock_guard lock(mu_);
    if (inner_.generation == generation && inner_.child) {
      inner_.ready = true;
      key_for_warmup = inner_.api_key;
    } else {
      waited = fail_as(ErrorKind::stopped, runtime_stopped_while_loading_text);
    }
  }
  // Another task's stop overlapped this start: its sweep may have ended our child before the
  // generation check could see it. Either way the start was stopped, not failed.
  if (!waited && stops_begun_.load() != stops_before)
    waited = fail_as(ErrorKind::stopped, runtime_stopped_while_loading_text);
  if (!waited) {
    const std::string log = read_log(log_path);
    stop();
    if (log.find(port_taken_log_line) != std::string::npos)
      return fail_as(ErrorKind::port_taken, runtime::port_taken_text);
    const std::string tail = runtime::log_tail(log);
    return fail_as(waited.error().kind, runtime::start_failure_text(waited.error().text, tail));
  }
  if (auto warm = runtime::warm_chat_path(port, key_for_warmup); !warm)
    log::warn(std::format("runtime warmup skipped: {}", warm.error()));
  return status();
}

Outcome<void> RuntimeState::check_loading(std::uint64_t generation) {
  std::lock_guard lock(mu_);
  if (!inner_.child || inner_.generation != generation)
    return fail_as(ErrorKind::stopped, runtime_stopped_while_loading_text);
  if (inner_.child->try_wait()) {
    // A failed wait has no status to tell: worded as before, "exit status: -1".
    const ExitStatus ended = inner_.child->exit_status().value_or(ExitStatus{.number = -1});
    return fail(std::format("llama-server s'est arrêté pendant le chargement ({})", runtime::describe_exit(ended)));
  }
  return {};
}

}  // namespace quorel
