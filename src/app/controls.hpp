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
#include <string_view>

namespace quorel {

struct ScanControl {
  std::atomic<bool> busy{false};
  std::atomic<bool> cancel{false};

  // The root the running scan walks, so that removing another root leaves it alone; empty
  // when no root is being scanned. Written by the scan, which otherwise only reads the flags.
  // A new root clears a drop asked for the previous one; the end of a scan keeps it, so that a
  // rescan of every root can tell a dropped root from a failed one.
  void set_scanning(std::string root_id) const {
    std::lock_guard lock(mu_);
    scanning_ = std::move(root_id);
    dropped_.store(false, std::memory_order_release);
  }
  void end_scanning() const {
    std::lock_guard lock(mu_);
    scanning_.clear();
  }
  std::string scanning() const {
    std::lock_guard lock(mu_);
    return scanning_;
  }

  // Asks the running scan to drop `root_id` (a removal deletes it) when that is the root it
  // walks; the other roots of a rescan go on. True when it was.
  bool drop_if_scanning(std::string_view root_id) const {
    std::lock_guard lock(mu_);
    if (root_id.empty() || scanning_ != root_id) return false;
    dropped_.store(true, std::memory_order_release);
    return true;
  }
  bool dropped() const { return dropped_.load(std::memory_order_acquire); }

  // What the scan polls: a cancel of the whole scan, or a drop of the root it walks.
  bool stop_requested() const { return cancel.load(std::memory_order_acquire) || dropped(); }

 private:
  mutable std::mutex mu_;
  mutable std::string scanning_;
  mutable std::atomic<bool> dropped_{false};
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
