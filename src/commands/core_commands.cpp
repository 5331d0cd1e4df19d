// Core commands: settings, the boot snapshot, links, the host recommendation, the update check
// and the four flag commands, which the dispatcher answers itself.
#include "app/controls.hpp"
#include "commands/commands.hpp"
#include "db/db.hpp"
#include "host/recommendation.hpp"
#include "network/gate.hpp"
#include "network/links.hpp"
#include "runtime/state.hpp"
#include "settings/boot_snapshot.hpp"
#include "settings/settings.hpp"
#include "update/check.hpp"

namespace quorel::commands {
namespace {

template <class T>
Result<Json> answer(const Result<T>& r) {
  if (!r) return fail(r.error());
  return to_json(*r);
}

// Stores true into one flag of a shared control and answers null.
template <class Control>
Work raise_flag(std::shared_ptr<Control> AppState::*slot, const char* name, std::atomic<bool> Control::*flag) {
  return [=](Call& call) -> Result<Json> {
    auto control = call.need(slot, name);
    if (!control) return fail(control.error());
    ((**control).*flag).store(true);
    return Json(nullptr);
  };
}

void register_settings(CommandTable& t) {
  t.main("get_boot", [](Call& call) -> Result<Json> {
    auto db = call.need(&AppState::db, "Db");
    if (!db) return fail(db.error());
    auto runtime = call.need(&AppState::runtime, "RuntimeState");
    if (!runtime) return fail(runtime.error());
    auto gate = call.need(&AppState::network, "NetworkGate");
    if (!gate) return fail(gate.error());
    return answer(get_boot(**db, **runtime, **gate));
  });
  t.main("get_settings", [](Call& call) -> Result<Json> {
    auto db = call.need(&AppState::db, "Db");
    if (!db) return fail(db.error());
    return answer(settings::load(**db));
  });
  t.main("set_setting", [](Call& call) -> Result<Json> {
    auto db = call.need(&AppState::db, "Db");
    if (!db) return fail(db.error());
    auto gate = call.need(&AppState::network, "NetworkGate");
    if (!gate) return fail(gate.error());
    auto args = call.read(Req<std::string>{"key"}, Req<std::string>{"value"});
    if (!args) return fail(args.error());
    auto& [key, value] = *args;
    return null_on_success(settings::set(**db, **gate, key, value));
  });
}

void register_links_and_host(CommandTable& t) {
  t.main("open_external_url", [](Call& call) -> Result<Json> {
    auto gate = call.need(&AppState::network, "NetworkGate");
    if (!gate) return fail(gate.error());
    auto args = call.read(Req<std::string>{"url"});
    if (!args) return fail(args.error());
    return null_on_success(open_external_url(**gate, std::get<0>(*args)));
  });
  t.main("host_recommendation", [](Call&) -> Result<Json> { return to_json(host::host_recommendation()); });
  t.task("check_app_update", [](Call& call) -> Result<Json> {
    auto gate = call.need(&AppState::network, "NetworkGate");
    if (!gate) return fail(gate.error());
    return answer(update::check_app_update(**gate));
  });
}

void register_flags(CommandTable& t) {
  t.main("cancel_download", raise_flag(&AppState::download, "DownloadControl", &DownloadControl::cancel));
  t.main("stop_generation", raise_flag(&AppState::generation, "GenerationControl", &GenerationControl::cancel));
  t.main("cancel_source_scan", raise_flag(&AppState::scan, "ScanControl", &ScanControl::cancel));
  t.main("is_source_scan_busy", [](Call& call) -> Result<Json> {
    auto scan = call.need(&AppState::scan, "ScanControl");
    if (!scan) return fail(scan.error());
    return Json((**scan).busy.load());
  });
}

}  // namespace

void register_core_commands(CommandTable& table) {
  register_settings(table);
  register_links_and_host(table);
  register_flags(table);
}

}  // namespace quorel::commands
