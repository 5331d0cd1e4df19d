#include "runtime/sweep.hpp"

#include <signal.h>

#include <chrono>
#include <thread>

#include "paths/paths.hpp"

namespace quorel::runtime {
namespace {

using namespace std::chrono_literals;

constexpr const char* server_name = "llama-server";

// Where the process table can be read, a pass with no live server to signal is skipped.
bool may_be_running(const platform::ProcessMark& mark) {
  return platform::marked_process_alive(server_name, mark).value_or(true);
}

// Waits at most `limit` for the signalled servers to go; returns early once none is left.
void settle(const platform::ProcessMark& mark, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (!may_be_running(mark)) return;
    std::this_thread::sleep_for(10ms);
  }
}

}  // namespace

platform::ProcessMark server_mark() {
  auto data_dir = paths::app_data_dir();
  return {"QUOREL_DATA_FOLDER", data_dir ? data_dir->string() : std::string()};
}

void stop_orphan_llama_server() {
  const auto mark = server_mark();
  if (may_be_running(mark)) {
    platform::signal_marked_processes(server_name, mark, SIGTERM);
    settle(mark, 250ms);
  }
  if (may_be_running(mark)) {
    platform::signal_marked_processes(server_name, mark, SIGKILL);
    settle(mark, 150ms);
  }
}

}  // namespace quorel::runtime
