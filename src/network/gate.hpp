// The offline flag. Every operation that would use the network checks it first.
#pragma once
#include <atomic>

namespace quorel {

inline constexpr const char* offline_error_text = "Mode hors-ligne activé : aucune connexion réseau.";

struct NetworkGate {
  std::atomic<bool> offline{false};
};

}  // namespace quorel
