/*
 * Passes the store and gate on only when both pointers are set.
 */
#include "runtime/offline_sync.hpp"

#include "network/offline.hpp"

namespace quorel::runtime {

void sync_offline_gate_if_registered(App app) {
  if (app.state.db && app.state.network) sync_offline_gate(*app.state.db, *app.state.network);
}

}  // namespace quorel::runtime
