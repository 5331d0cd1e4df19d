/*
 * Signals processes by exact name through `pkill`, ignoring the mark, and starts children with an
 * ordinary spawn.
 */
#include <signal.h>

#include "platform/processes.hpp"
#include "util/process.hpp"

namespace quorel::platform {

void signal_marked_processes(std::string_view program, const ProcessMark&, int sig) {
  // Signals other than SIGKILL all go out as pkill's default, whatever number `sig` holds.
  if (sig == SIGKILL)
    (void)run_and_wait({"pkill", "-9", "-x", std::string(program)});
  else
    (void)run_and_wait({"pkill", "-x", std::string(program)});
}

std::optional<bool> marked_process_alive(std::string_view, const ProcessMark&) { return std::nullopt; }

Result<Child> spawn_bound_to_app(const SpawnOptions& options) { return spawn(options); }

}  // namespace quorel::platform
