// Core commands: settings, the boot snapshot, links, the host recommendation, the update check
// and the four flag commands, which the dispatcher answers itself.
#include "app/controls.hpp"
#include "commands/boot_snapshot.hpp"
#include "commands/commands.hpp"
#include "db/db.hpp"
#include "host/recommendation.hpp"
#include "network/gate.hpp"
#include "network/links.hpp"
#include "runtime/runtime_state.hpp"
#include "settings/settings.hpp"
#include "update/check.hpp"

namespace quorel::commands {
namespace {

// Stores true into one flag of a shared control and answers null.
template <class Control>
Work raise_flag(std::atomic<bool> Control::*flag) {
  return uses<Control>([flag](Call&, Control& control) -> Result<Json> {
    (control.*flag).store(true);
    return Json(nullptr);
  });
}

void register_settings(CommandTable& t) {
  t.main("get_boot", uses<Db, RuntimeState, NetworkGate>([](Call&, Db& db, RuntimeState& runtime, NetworkGate& gate) {
           return answer(get_boot(db, runtime, gate));
         }));
  t.main("get_settings", uses<Db>([](Call&, Db& db) { return answer(settings::load(db)); }));
  t.main("set_setting", uses<Db, NetworkGate>([](Call& call, Db& db, NetworkGate& gate) -> Result<Json> {
           QUOREL_ARGS(call, Req<std::string>{"key"}, Req<std::string>{"value"});
           auto& [key, value] = *args_;
           return answer(settings::set(db, gate, key, value));
         }));
}

void register_links_and_host(CommandTable& t) {
  t.main("open_external_url", uses<NetworkGate>([](Call& call, NetworkGate& gate) -> Result<Json> {
           QUOREL_ARGS(call, Req<std::string>{"url"});
           auto& [url] = *args_;
           return answer(open_external_url(gate, url));
         }));
  t.main("host_recommendation", [](Call&) -> Result<Json> { return to_json(host::host_recommendation()); });
  t.task("check_app_update",
         uses<NetworkGate>([](Call&, NetworkGate& gate) { return answer(update::check_app_update(gate)); }));
}

void register_flags(CommandTable& t) {
  t.main("cancel_download", raise_flag(&DownloadControl::cancel));
  // A stop reaches every model call: the chat turn, and a compaction or fact proposal, which
  // may run inside a turn or hold the composer on their own.
  t.main("stop_generation", uses<GenerationControl, CompactControl>(
                                [](Call&, GenerationControl& generation, CompactControl& compact) -> Result<Json> {
                                  generation.cancel.store(true);
                                  compact.cancel.store(true);
                                  return Json(nullptr);
                                }));
  t.main("cancel_source_scan", raise_flag(&ScanControl::cancel));
  t.main("is_source_scan_busy",
         uses<ScanControl>([](Call&, ScanControl& scan) -> Result<Json> { return Json(scan.busy.load()); }));
}

}  // namespace

void register_core_commands(CommandTable& table) {
  register_settings(table);
  register_links_and_host(table);
  register_flags(table);
}

}  // namespace quorel::commands
