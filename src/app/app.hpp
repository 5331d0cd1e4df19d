// The application handle a command or a task holds: the registered state and the event sender.
#pragma once
#include "app/emitter.hpp"
#include "app/state.hpp"

namespace quorel {

struct App {
  AppState& state;
  Emitter& events;
};

}  // namespace quorel
