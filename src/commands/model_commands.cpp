// Catalog and model commands: the catalog list, the vision test, download, delete, reset.
#include "attachments/mmproj.hpp"
#include "catalog/catalog.hpp"
#include "commands/commands.hpp"
#include "db/db.hpp"
#include "models/install.hpp"
#include "runtime/state.hpp"

namespace quorel::commands {

void register_model_commands(CommandTable& t) {
  t.main("get_catalog", [](Call&) -> Result<Json> { return catalog::to_json(catalog::curated_catalog()); });

  t.main("model_has_vision", [](Call& call) -> Result<Json> {
    auto args = call.read(Req<std::string>{"modelPath"});
    if (!args) return fail(args.error());
    return Json(attachments::find_mmproj(std::get<0>(*args)).has_value());
  });

  t.task("download_model", [](Call& call) -> Result<Json> {
    auto db = call.need(&AppState::db, "Db");
    if (!db) return fail(db.error());
    auto control = call.need(&AppState::download, "DownloadControl");
    if (!control) return fail(control.error());
    auto gate = call.need(&AppState::network, "NetworkGate");
    if (!gate) return fail(gate.error());
    auto args = call.read(Req<std::string>{"catalogId"});
    if (!args) return fail(args.error());
    auto record = models::download_catalog_model(call.app(), **db, *control, std::get<0>(*args));
    if (!record) return fail(record.error());
    return to_json(*record);
  });

  t.task("delete_model", [](Call& call) -> Result<Json> {
    auto db = call.need(&AppState::db, "Db");
    if (!db) return fail(db.error());
    auto runtime = call.need(&AppState::runtime, "RuntimeState");
    if (!runtime) return fail(runtime.error());
    auto args = call.read(Req<std::string>{"id"});
    if (!args) return fail(args.error());
    return null_on_success(models::remove_model(**db, **runtime, std::get<0>(*args)));
  });

  t.task("factory_reset", [](Call& call) -> Result<Json> {
    auto db = call.need(&AppState::db, "Db");
    if (!db) return fail(db.error());
    auto runtime = call.need(&AppState::runtime, "RuntimeState");
    if (!runtime) return fail(runtime.error());
    auto control = call.need(&AppState::download, "DownloadControl");
    if (!control) return fail(control.error());
    return null_on_success(models::factory_reset(**db, **runtime, **control));
  });
}

}  // namespace quorel::commands
