#include "commands/boot_snapshot.hpp"

#include "db/db.hpp"
#include "network/offline.hpp"
#include "runtime/runtime_state.hpp"

namespace quorel {

Json to_json(const AppBoot& boot) {
  Json out = Json::object();
  out["has_models"] = boot.has_models;
  out["runtime"] = to_json(boot.runtime);
  out["default_model_path"] = boot.default_model_path ? Json(*boot.default_model_path) : Json(nullptr);
  return out;
}

Result<AppBoot> get_boot(Db& db, const RuntimeState& runtime, NetworkGate& gate) {
  sync_offline_gate(db, gate);
  auto models = db.list_models();
  if (!models) return fail(models.error());
  RuntimeStatus status = runtime.status();
  auto default_model = db.get_setting("default_model_path");
  if (!default_model) return fail(default_model.error());
  return AppBoot{.has_models = !models->empty(), .runtime = std::move(status), .default_model_path = *default_model};
}

}  // namespace quorel
