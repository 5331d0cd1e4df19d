// The process frame: building the application on the shell, the start-up hook, the start-up
// failure path and the exit handler. Everything here runs on the main thread.
#pragma once
#include "app/assets.hpp"
#include "app/shell.hpp"
#include "app/state.hpp"
#include "util/result.hpp"

namespace quorel {

// Builds the application and runs the shell's event loop until it exits; the exit status.
int run(Shell& shell, AssetTable assets);

// Prepares the data folder, the store and the shared objects, and registers them in `state`.
Status boot_app(AppState& state);

// On the exit event: purge ephemeral conversations, stop the embedding and chat servers.
void on_exit(AppState& state);

}  // namespace quorel
