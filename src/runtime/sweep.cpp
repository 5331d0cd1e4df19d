#include "runtime/sweep.hpp"

#include <chrono>
#include <thread>

#include "runtime/process_names.hpp"
#include "util/process.hpp"

namespace quorel::runtime {
namespace {

using namespace std::chrono_literals;

constexpr const char* server_name = "llama-server";

// Where the process table can be read, a pass with no live server to signal is skipped:
// pkill would find nothing, and each run of it costs tens of milliseconds on a busy machine.
bool may_be_running() { return live_process_named(server_name).value_or(true); }

// Waits at most `limit` for the signalled servers to go; returns early once none is left.
void settle(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (!may_be_running()) return;
    std::this_thread::sleep_for(10ms);
  }
}

}  // namespace

void stop_orphan_llama_server() {
  if (may_be_running()) {
    (void)run_and_wait({"pkill", "-x", server_name});
    settle(250ms);
  }
  if (may_be_running()) {
    (void)run_and_wait({"pkill", "-9", "-x", server_name});
    settle(150ms);
  }
}

}  // namespace quorel::runtime
