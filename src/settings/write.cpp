#include "db/db.hpp"
#include "network/gate.hpp"
#include "settings/settings.hpp"

namespace quorel::settings {

Status set(Db& db, NetworkGate& gate, std::string_view key, std::string_view value) {
  if (!is_allowed(key)) return fail(not_allowed_text);
  if (auto s = db.set_setting(key, value); !s) return s;
  if (key != "offline_mode") return {};
  bool offline = value == "true";
  gate.offline.store(offline, std::memory_order_relaxed);
  if (!offline) return {};
  // Web search needs the network: offline mode switches both of its settings off.
  if (auto s = db.set_setting("web_search", "false"); !s) return s;
  return db.set_setting("web_search_active", "false");
}

}  // namespace quorel::settings
