// Holds a one-permit gate for a scope; release() gives it back early (before a stop).
#pragma once
#include <atomic>
#include <chrono>
#include <semaphore>

namespace quorel::runtime {

class GateHold {
 public:
  // Waits for the gate. With a stop flag (read every 50 ms) the wait also ends once the flag is
  // set, without the gate: a model start can hold it for minutes. held() tells which came.
  explicit GateHold(std::binary_semaphore& gate, const std::atomic<bool>* stop = nullptr) : gate_(gate) {
    if (!stop) {
      gate_.acquire();
    } else {
      while (!gate_.try_acquire_for(std::chrono::milliseconds(50)))
        if (stop->load(std::memory_order_acquire)) return;
    }
    held_ = true;
  }
  GateHold(const GateHold&) = delete;
  GateHold& operator=(const GateHold&) = delete;
  ~GateHold() { release(); }
  bool held() const { return held_; }
  void release() {
    if (held_) {
      held_ = false;
      gate_.release();
    }
  }

 private:
  std::binary_semaphore& gate_;
  bool held_ = false;
};

}  // namespace quorel::runtime
