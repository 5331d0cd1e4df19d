/*
 * Counts tasks under one mutex; the drop to zero wakes the waiters, and wait_until_idle returns at
 * once if the count is already zero.
 */
#include "app/running_tasks.hpp"

namespace quorel {

void RunningTasks::started() {
  std::lock_guard lock(mu_);
  ++running_;
}

void RunningTasks::ended() {
  std::lock_guard lock(mu_);
  if (--running_ == 0) idle_.notify_all();
}

bool RunningTasks::wait_until_idle(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  return idle_.wait_for(lock, limit, [this] { return running_ == 0; });
}

}  // namespace quorel
