// The single-flight lifecycle of the scanning commands, and the wait of the commands that
// remove or detach a root while a scan may run.
//
// run_source_scan claims ScanControl.busy (compare-and-exchange); only a successful claim
// clears the cancel flag, so a refused command never withdraws a running scan's cancel. The
// operation runs on a worker thread of its own and is waited for; busy is released before
// "sources:scan-done" (payload null) is sent, so a new scan can start during the embedding
// pass that the caller runs next. Errors: "un scan est déjà en cours", "scan interrompu: {}"
// (the operation threw), or the operation's own text.
#pragma once
#include <chrono>
#include <functional>
#include <future>
#include <string_view>
#include <thread>

#include "app/controls.hpp"
#include "app/emitter.hpp"
#include "util/result.hpp"

namespace quorel::sources {

inline constexpr const char* scan_done_event = "sources:scan-done";
inline constexpr const char* scan_busy_text = "un scan est déjà en cours";

// Sends "sources:scan-done" with a null payload; a failure to send is ignored.
void emit_scan_done(Emitter& events);

template <class T>
Result<T> run_source_scan(ScanControl& control, Emitter& events, std::function<Result<T>()> operation) {
  bool idle = false;
  if (!control.busy.compare_exchange_strong(idle, true)) return fail(scan_busy_text);
  control.cancel.store(false, std::memory_order_release);
  Result<T> outcome = fail("");
  try {
    outcome = std::async(std::launch::async, std::move(operation)).get();
  } catch (const std::exception& e) {
    outcome = fail(std::string("scan interrompu: ") + e.what());
  } catch (...) {
    outcome = fail("scan interrompu: erreur inconnue");
  }
  control.busy.store(false, std::memory_order_release);
  emit_scan_done(events);
  return outcome;
}

// When the running scan walks the root `root_id` (the one the operation deletes; empty for
// an operation that deletes none), asks it to drop that root and polls every `poll`, up to
// `tries` times, until it has left it: a rescan goes on with the other roots, and a scan of
// another root is never touched. Runs the operation whether or not the scan let go, and sends
// "sources:scan-done" only when no scan is running any more.
Status run_while_scan_stops(ScanControl& control, Emitter& events, std::string_view root_id,
                            const std::function<Status()>& operation,
                            std::chrono::milliseconds poll = std::chrono::milliseconds(100), int tries = 200);

}  // namespace quorel::sources
