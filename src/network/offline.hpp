// Brings the offline flag in line with the stored settings. Never fails and holds no lock of
// its own: each read and write goes through the store's mutex separately.
#pragma once

namespace quorel {

class Db;
struct NetworkGate;

// 1. Once per store (marker `offline_migrated_v2` absent): offline mode off, marker "1".
// 2. While no model is installed: a stored offline mode "true" is switched off, so the first
//    download can run.
// 3. The gate becomes whether `offline_mode` is exactly "true".
// Only a definite answer changes anything: when a read or the model listing fails, that step
// changes nothing and the gate keeps its value, so a passing store error never turns the
// user's offline choice off. Failed writes are ignored.
void sync_offline_gate(Db& db, NetworkGate& gate);

}  // namespace quorel
