// Inference server commands: install, start, status.
#include "app/controls.hpp"
#include "commands/commands.hpp"
#include "db/db.hpp"
#include "models/start_model.hpp"
#include "network/gate.hpp"
#include "network/offline.hpp"
#include "runtime/install.hpp"
#include "runtime/runtime_state.hpp"

namespace quorel::commands {

void register_runtime_commands(CommandTable& t) {
  t.task("ensure_runtime",
         uses<Db, NetworkGate, RuntimeState>([](Call& call, Db& db, NetworkGate& gate, RuntimeState& runtime) {
           // The gate is brought in line with the stored settings before the install receives it;
           // otherwise the install could act on an offline state that no longer matches them.
           sync_offline_gate(db, gate);
           return answer(runtime::ensure_llama_server(gate, runtime, call.emitter()));
         }));

  t.task("runtime_start",
         uses<RuntimeState, Db, DownloadControl, NetworkGate>(
             [](Call& call, RuntimeState& runtime, Db& db, DownloadControl& control, NetworkGate& gate) -> Result<Json> {
               QUOREL_ARGS(call, Req<std::string>{"modelPath"});
               auto& [model_path] = *args_;
               // The start also receives the download control and the gate, so cancel_download
               // raises a flag that this work can see too.
               return answer(models::start_model(runtime, db, control, gate, call.emitter(), model_path));
             }));

  // status returns a plain value, not a Result, so it goes straight to to_json and the row has no
  // failure of its own.
  t.main("runtime_status",
         uses<RuntimeState>([](Call&, RuntimeState& runtime) -> Result<Json> { return to_json(runtime.status()); }));
}

}  // namespace quorel::commands
