#include "commands/commands.hpp"
#include "db/db.hpp"
#include "network/gate.hpp"
#include "runtime/install.hpp"
#include "runtime/start_model.hpp"
#include "runtime/state.hpp"

namespace quorel::commands {

void register_runtime_commands(CommandTable& table) {
  table.task("ensure_runtime", [](Call& call) -> Result<Json> {
    if (auto db = call.need(&AppState::db, "Db"); !db) return fail(db.error());
    if (auto gate = call.need(&AppState::network, "NetworkGate"); !gate) return fail(gate.error());
    auto path = runtime::ensure_llama_server(call.app());
    if (!path) return fail(path.error());
    return Json(*path);
  });

  table.task("runtime_start", [](Call& call) -> Result<Json> {
    if (auto rt = call.need(&AppState::runtime, "RuntimeState"); !rt) return fail(rt.error());
    if (auto db = call.need(&AppState::db, "Db"); !db) return fail(db.error());
    if (auto dl = call.need(&AppState::download, "DownloadControl"); !dl) return fail(dl.error());
    if (auto gate = call.need(&AppState::network, "NetworkGate"); !gate) return fail(gate.error());
    auto args = call.read(Req<std::string>{"modelPath"});
    if (!args) return fail(args.error());
    auto status = runtime::start_model(call.app(), std::get<0>(*args));
    if (!status) return fail(status.error());
    return to_json(*status);
  });

  table.main("runtime_status", [](Call& call) -> Result<Json> {
    auto rt = call.need(&AppState::runtime, "RuntimeState");
    if (!rt) return fail(rt.error());
    return to_json((*rt)->status());
  });
}

}  // namespace quorel::commands
