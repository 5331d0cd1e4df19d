// The atomic busy and cancel flags shared by scans, chat turns, compaction and downloads.
//
// How each work uses them: it runs on the calling task thread; a `busy` flag is claimed by
// compare-and-exchange and released on every outcome, and a call that finds it taken is refused
// at once (it never waits, and leaves the running work's flags alone). A `cancel` flag is only
// set by its stop command; the work reads it (acquire) at its own checkpoints.
#pragma once
#include <atomic>
#include <mutex>
#include <string>

namespace quorel {

struct ScanControl {
  std::atomic<bool> busy{false};
  std::atomic<bool> cancel{false};

  // The root the running scan walks, so that removing another root leaves it alone; empty
  // when no root is being scanned. Written by the scan, which otherwise only reads the flags.
  void set_scanning(std::string root_id) const {
    std::lock_guard lock(mu_);
    scanning_ = std::move(root_id);
  }
  std::string scanning() const {
    std::lock_guard lock(mu_);
    return scanning_;
  }

 private:
  mutable std::mutex mu_;
  mutable std::string scanning_;
};

struct GenerationControl {
  std::atomic<bool> cancel{false};
  std::atomic<bool> busy{false};
};

// `cancel` is raised by stop_generation (a stop reaches every model call) and by the exit, so
// that the request ends before the store closes; a compaction or fact proposal clears it once
// it has claimed `busy`, so a stop asked before it began does not end it.
struct CompactControl {
  std::atomic<bool> busy{false};
  std::atomic<bool> cancel{false};
};

struct DownloadControl {
  std::atomic<bool> cancel{false};
};

}  // namespace quorel
