// Catalog and model commands: the catalog list, the vision test, download, delete, reset.
#include "app/controls.hpp"
#include "catalog/catalog.hpp"
#include "commands/commands.hpp"
#include "db/db.hpp"
#include "models/download_model.hpp"
#include "models/projector.hpp"
#include "models/remove.hpp"
#include "network/gate.hpp"
#include "network/offline.hpp"
#include "runtime/runtime_state.hpp"

namespace quorel::commands {

void register_model_commands(CommandTable& t) {
  // The catalog needs no shared object, so this row has no uses and cannot be refused for a
  // service that is absent.
  t.main("get_catalog", [](Call&) -> Result<Json> { return catalog::to_json(catalog::curated_catalog()); });

  t.main("model_has_vision", [](Call& call) -> Result<Json> {
    QUOREL_ARGS(call, Req<std::string>{"modelPath"});
    auto& [model_path] = *args_;
    // Finding no projector is an ordinary false, not an error.
    return Json(models::find_mmproj(model_path).has_value());
  });

  // The DownloadControl is the same object whose cancel flag cancel_download raises. That command
  // runs on the main thread, so it can be answered while this task is still downloading.
  t.task("download_model", uses<Db, DownloadControl, NetworkGate>(
                               [](Call& call, Db& db, DownloadControl& control, NetworkGate& gate) -> Result<Json> {
                                 QUOREL_ARGS(call, Req<std::string>{"catalogId"});
                                 auto& [id] = *args_;
                                 return answer(models::download_catalog_model(db, gate, control, call.emitter(), id));
                               }));

  t.task("delete_model",
         uses<Db, RuntimeState, NetworkGate>([](Call& call, Db& db, RuntimeState& runtime, NetworkGate& gate) -> Result<Json> {
           QUOREL_ARGS(call, Req<std::string>{"id"});
           auto& [id] = *args_;
           auto removed = models::remove_model(db, runtime, id);
           // Without a model the offline mode would block the next download: it goes with the last one.
           if (removed) sync_offline_gate(db, gate);
           return answer(removed);
         }));

  // The command reads no arguments: the reset gets the store, the server state and the download
  // control whole, with nothing from the page to narrow it.
  t.task("factory_reset",
         uses<Db, RuntimeState, DownloadControl>([](Call&, Db& db, RuntimeState& runtime, DownloadControl& control) {
           return answer(models::factory_reset(db, runtime, control));
         }));
}

}  // namespace quorel::commands
