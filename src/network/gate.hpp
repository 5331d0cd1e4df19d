// The offline flag. Every operation that would use the network checks it first.
#pragma once
#include <atomic>

#include "util/error.hpp"

namespace quorel {

inline constexpr const char* offline_error_text = "Mode hors-ligne activé : aucune connexion réseau.";

struct NetworkGate {
  std::atomic<bool> offline{false};

  // The one refusal of network work in offline mode (kind offline); success otherwise.
  Outcome<void> require_online() const {
    if (offline.load(std::memory_order_relaxed)) return fail_as(ErrorKind::offline, offline_error_text);
    return {};
  }
};

}  // namespace quorel
