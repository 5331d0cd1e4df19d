// The readiness wait and the warm-up of a freshly spawned server. Both block the calling
// thread; neither touches the shared state (the caller's check does).
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "util/error.hpp"

namespace quorel::runtime {

inline constexpr const char* load_timeout_text = "timeout: le modèle met trop longtemps à charger";
inline constexpr const char* port_taken_text =
    "le port local du moteur est pris par un autre programme. Réessayez.";

// Polls /health until the readiness rule holds. Before each probe it fails when the deadline
// has passed or `still_loading` fails (its text is the answer).
Outcome<void> wait_until_ready(std::uint16_t port, std::chrono::milliseconds deadline,
                               const std::function<Outcome<void>()>& still_loading);

// One tiny completion so the first real reply does not pay for the server's first pass.
Status warm_chat_path(std::uint16_t port, const std::string& api_key);

}  // namespace quorel::runtime
