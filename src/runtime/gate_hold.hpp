// Holds a one-permit gate for a scope; release() gives it back early (before a stop).
#pragma once
#include <semaphore>

namespace quorel::runtime {

class GateHold {
 public:
  explicit GateHold(std::binary_semaphore& gate) : gate_(gate) { gate_.acquire(); }
  GateHold(const GateHold&) = delete;
  GateHold& operator=(const GateHold&) = delete;
  ~GateHold() { release(); }
  void release() {
    if (held_) {
      held_ = false;
      gate_.release();
    }
  }

 private:
  std::binary_semaphore& gate_;
  bool held_ = true;
};

}  // namespace quorel::runtime
