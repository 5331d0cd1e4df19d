// The atomic busy and cancel flags shared by scans, chat turns, compaction and downloads.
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

struct CompactControl {
  std::atomic<bool> busy{false};
};

struct DownloadControl {
  std::atomic<bool> cancel{false};
};

}  // namespace quorel
