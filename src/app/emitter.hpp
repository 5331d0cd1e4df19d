// Events from any thread to every page of the window. The shell's emitter queues them with the
// command replies in one FIFO drained on the main loop, so they arrive in the order sent.
#pragma once
#include <string_view>

#include "util/json.hpp"

namespace quorel {

class Emitter {
 public:
  virtual ~Emitter() = default;
  virtual void emit(std::string_view event, const Json& payload) = 0;
};

}  // namespace quorel
