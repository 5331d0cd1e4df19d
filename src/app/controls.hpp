// The atomic busy and cancel flags shared by scans, chat turns, compaction and downloads.
//
// How each work uses them: it runs on the calling task thread; a `busy` flag is claimed by
// compare-and-exchange and released on every outcome, and a call that finds it taken is refused
// at once (it never waits, and leaves the running work's flags alone). A `cancel` flag is only
// set by its stop command; the work reads it (acquire) at its own checkpoints.
#pragma once
#include <atomic>

namespace quorel {

struct ScanControl {
  std::atomic<bool> busy{false};
  std::atomic<bool> cancel{false};
};

struct GenerationControl {
  std::atomic<bool> cancel{false};
  std::atomic<bool> busy{false};
};

// No command stops a compaction or a fact proposal; the exit sets `cancel` so that their
// request ends before the store closes.
struct CompactControl {
  std::atomic<bool> busy{false};
  std::atomic<bool> cancel{false};
};

struct DownloadControl {
  std::atomic<bool> cancel{false};
};

}  // namespace quorel
