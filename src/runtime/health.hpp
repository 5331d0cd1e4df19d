// How the chat server's /health answer is judged, and one probe of it. Neither ever fails:
// every transport or parsing problem is an answer. Callable from any thread.
#pragma once
#include <cstdint>
#include <string_view>

namespace quorel::runtime {

// 2xx and no loading marker; a JSON "status" string must be ok/idle/ready/healthy/running.
bool health_is_ready(std::uint16_t status, std::string_view body);

// GET http://127.0.0.1:{port}/health (2 s connect, 3 s total). The endpoint needs no key.
bool probe_health(std::uint16_t port);

}  // namespace quorel::runtime
