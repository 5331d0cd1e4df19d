// Brings the registered offline gate in line with the stored settings before an operation
// that may use the network. Does nothing when the store or the gate is not registered.
#pragma once
#include "app/app.hpp"

namespace quorel::runtime {

void sync_offline_gate_if_registered(App app);

}  // namespace quorel::runtime
