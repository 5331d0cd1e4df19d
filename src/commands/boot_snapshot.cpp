/*
 * Collects the opening state in one pass and turns it into JSON. get_boot fills an AppBoot from
 * the store, the server state and the platform, and to_json then writes it out for the page. A
 * failed store read ends the whole snapshot, so a partly filled one is not returned.
 */
#include "commands/boot_snapshot.hpp"

#include "db/db.hpp"
#include "network/offline.hpp"
#include "platform/system_languages.hpp"
#include "runtime/runtime_state.hpp"

namespace quorel {

Json to_json(const AppBoot& boot) {
  Json out = Json::object();
  out["has_models"] = boot.has_models;
  out["runtime"] = to_json(boot.runtime);
  // An absent optional is written as null, so the page finds the same keys in each snapshot.
  out["default_model_path"] = boot.default_model_path ? Json(*boot.default_model_path) : Json(nullptr);
  out["store_set_aside"] = boot.store_set_aside ? Json(*boot.store_set_aside) : Json(nullptr);
  out["store_damaged"] = boot.store_damaged ? Json(*boot.store_damaged) : Json(nullptr);
  out["system_languages"] = boot.system_languages;
  return out;
}

Result<AppBoot> get_boot(Db& db, const RuntimeState& runtime, NetworkGate& gate) {
  sync_offline_gate(db, gate);
  auto models = db.list_models();
  if (!models) return fail(models.error());
  RuntimeStatus status = runtime.status();
  auto default_model = db.get_setting("default_model_path");
  if (!default_model) return fail(default_model.error());
  AppBoot boot{.has_models = !models->empty(),
               .runtime = std::move(status),
               .default_model_path = *default_model,
               .system_languages = platform::preferred_languages()};
  // A store set aside or damaged is reported inside a successful answer; it does not fail the
  // boot.
  if (const auto& kept = db.set_aside_at_open()) boot.store_set_aside = kept->string();
  if (db.damage_found()) boot.store_damaged = db.file().string();
  return boot;
}

}  // namespace quorel
