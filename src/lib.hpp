// The process frame: building the application on the shell, the start-up hook, the start-up
// failure path and the exit handler. Everything here runs on the main thread.
#pragma once
#include <memory>
#include <optional>

#include "app/assets.hpp"
#include "app/running_tasks.hpp"
#include "app/shell.hpp"
#include "app/state.hpp"
#include "util/result.hpp"

namespace quorel {

// When the program was started as one of its own helper processes (a hidden first
// argument), runs that helper and answers its exit status; nullopt for a normal start.
std::optional<int> run_helper(int argc, char** argv);

// Builds the application and runs the shell's event loop until it exits; the exit status.
int run(Shell& shell, AssetTable assets);

// Prepares the data folder, the store and the shared objects, and registers them in `state`.
// The store's background check runs only when there is a page to tell what it finds.
Status boot_app(AppState& state, Emitter* page = nullptr);

// Registers the store and the gate given, and fresh servers (not started) and flag controls.
void register_shared_objects(AppState& state, std::shared_ptr<Db> db, std::shared_ptr<NetworkGate> gate);

// On the exit event: cancel running work and let the tasks end (bounded), stop the embedding and
// chat servers, purge ephemeral conversations and close the store. False when a task was still
// running at the end of the wait.
bool on_exit(AppState& state, RunningTasks& tasks);

}  // namespace quorel
