/*
 * Collects log lines in one list shared by the process, guarded by a mutex.
 */
#include "support/log_capture.hpp"

#include <mutex>

#include "util/log.hpp"

namespace quorel::testing {
namespace {

std::mutex kept_mutex;
std::vector<std::string> kept;

void keep_line(log::Level, std::string_view line) {
  std::lock_guard lock(kept_mutex);
  kept.emplace_back(line);
}

}  // namespace

LogCapture::LogCapture() {
  {
    std::lock_guard lock(kept_mutex);
    // Lines outlast the capture that kept them, so the next one clears them before installing its
    // sink.
    kept.clear();
  }
  log::set_sink(keep_line);
}

LogCapture::~LogCapture() { log::set_sink(nullptr); }

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(kept_mutex);
  return kept;
}

}  // namespace quorel::testing
