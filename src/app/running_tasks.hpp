// The tasks running now, so that the exit can let them end before the store closes. Counted by
// the dispatcher; any thread.
#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quorel {

class RunningTasks {
 public:
  void started();
  void ended();
  // Waits until no task runs or `limit` has passed; whether none runs.
  bool wait_until_idle(std::chrono::milliseconds limit);

 private:
  std::mutex mu_;
  std::condition_variable idle_;
  int running_ = 0;
};

}  // namespace quorel
