#include "embeddings/runtime.hpp"

namespace quorel {

void EmbedRuntime::stop() {
  std::lock_guard lock(mutex);
  if (std::optional<Child> running = std::exchange(child, std::nullopt)) running->kill_and_wait();
  port.reset();
  ready = false;
}

}  // namespace quorel
