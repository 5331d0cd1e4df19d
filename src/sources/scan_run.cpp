/*
 * Lets a removal wait for a scan to leave its root, and signals the end of scanning.
 */
#include "sources/scan_run.hpp"

namespace quorel::sources {

void emit_scan_done(Emitter& events) {
  try {
    events.emit(scan_done_event, Json(nullptr));
  } catch (...) {
  }
}

Status run_while_scan_stops(ScanControl& control, Emitter& events, std::string_view root_id,
                            const std::function<Status()>& operation, std::chrono::milliseconds poll, int tries) {
  // With the default arguments the sleeps add up to 20 s at most (200 times 100 ms).
  if (control.drop_if_scanning(root_id))
    for (int i = 0; i < tries && control.scanning() == root_id; ++i) std::this_thread::sleep_for(poll);
  Status outcome = operation();
  if (!control.busy.load(std::memory_order_acquire)) emit_scan_done(events);
  return outcome;
}

}  // namespace quorel::sources
