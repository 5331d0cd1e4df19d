/*
 * Settles the offline flag from the store: two steps may switch the stored mode off, then the last
 * one copies the stored value to the gate.
 */
#include "network/offline.hpp"

#include "db/db.hpp"
#include "network/gate.hpp"
#include "util/log.hpp"

namespace quorel {
namespace {

constexpr const char* offline_key = "offline_mode";
constexpr const char* marker_key = "offline_migrated_v2";

void switch_off(Db& db, NetworkGate& gate) {
  (void)db.set_setting(offline_key, "false");
  gate.offline.store(false, std::memory_order_relaxed);
}

}  // namespace

void sync_offline_gate(Db& db, NetworkGate& gate) {
  // Earlier versions defaulted to offline, which blocked the first downloads.
  if (auto marker = db.get_setting(marker_key); marker && !*marker) {
    switch_off(db, gate);
    (void)db.set_setting(marker_key, "1");
    log::info("offline mode switched off: the former default blocked downloads");
  }

  if (auto models = db.list_models(); models && models->empty()) {
    if (auto mode = db.get_setting(offline_key); mode && *mode == "true") {
      switch_off(db, gate);
      log::info("offline mode switched off to allow the first downloads");
    }
  }

  // Read afresh: if the write in switch_off failed, a stored "true" wins here and the gate is
  // offline again. An absent setting means online.
  if (auto mode = db.get_setting(offline_key)) gate.offline.store(*mode == "true", std::memory_order_relaxed);
}

}  // namespace quorel
