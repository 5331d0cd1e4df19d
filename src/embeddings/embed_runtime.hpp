// The embedding server's shared state: its child process, loopback port and readiness, all
// behind one mutex. Unlike the chat server, the child is killed and waited for while the
// mutex is held, so a stop is complete when it returns.
#pragma once
#include <cstdint>
#include <mutex>
#include <optional>

#include "util/process.hpp"

namespace quorel {

class EmbedRuntime {
 public:
  EmbedRuntime() = default;
  EmbedRuntime(const EmbedRuntime&) = delete;
  EmbedRuntime& operator=(const EmbedRuntime&) = delete;

  // Takes the child out, kills it and waits until it has ended, then clears the port and the
  // readiness. Never fails and never waits on another task; blocks the calling thread for the
  // kill and the wait.
  void stop();

  // Guards the three fields below; hold it to read or change any of them.
  std::mutex mutex;
  std::optional<Child> child;
  std::optional<std::uint16_t> port;
  bool ready = false;
};

}  // namespace quorel
