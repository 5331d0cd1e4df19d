// Finding and signalling the servers this app started, by a mark in their environment.
// Linux reads /proc; macOS uses pkill by name, as the system offers no reading of another
// process's environment.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "util/process.hpp"

namespace quorel::platform {

// One environment entry set on every child that must be found again after a crash.
struct ProcessMark {
  std::string name;
  std::string value;  // an empty value marks nothing and matches nothing
};

// Linux: sends `sig` to every live process named `program` whose environment, as it started,
// holds exactly `mark.name=mark.value`; a process whose environment cannot be read (another
// user's) is left alone. Signals go through a pidfd, so a pid reused since the scan is never hit.
// macOS: `pkill -x program` (SIGTERM) or `pkill -9 -x program` (SIGKILL): every process of that
// name the user owns. Errors are ignored.
void signal_marked_processes(std::string_view program, const ProcessMark& mark, int sig);

// Whether such a process is still alive (zombies do not count). nullopt where the process
// table cannot be read (macOS).
std::optional<bool> marked_process_alive(std::string_view program, const ProcessMark& mark);

// Starts a child (a server, a helper) that does not outlive the app, however the app ends
// (kill -9 included).
// Linux: the child gets SIGKILL as its parent-death signal, set in the child before it runs the
// program; that signal follows the thread that spawned the child, so every such child is
// spawned from one thread that lives as long as the process. Standard input, output and error go
// where `options` says, as for `spawn`; argv[0] must be a path.
// macOS has no such signal: an ordinary spawn, and the next start's sweep ends what a crash left.
Result<Child> spawn_bound_to_app(const SpawnOptions& options);

}  // namespace quorel::platform
