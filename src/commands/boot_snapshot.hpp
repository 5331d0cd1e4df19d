// What the page needs when it opens: whether a model is installed, the chat server's state, the
// default model, what happened to the store's file and the system's languages. Main thread;
// takes the store's mutex once per store call and the server state's short lock inside
// RuntimeState::status, never both at once.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "runtime/opts.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace quorel {

class Db;
class RuntimeState;
struct NetworkGate;

struct AppBoot {
  bool has_models = false;
  RuntimeStatus runtime;
  std::optional<std::string> default_model_path;  // as stored, not checked against the disk
  // Told once by the page: where an unreadable store was set aside at this start, and the
  // store's file when the background check found it damaged.
  std::optional<std::string> store_set_aside;
  std::optional<std::string> store_damaged;
  // The system's preferred languages, most preferred first: the page's web view shows it only
  // the first of them.
  std::vector<std::string> system_languages;
};

Json to_json(const AppBoot& boot);

// Brings the offline gate in line with the settings first; the store's error text when the
// model listing or the setting read fails.
Result<AppBoot> get_boot(Db& db, const RuntimeState& runtime, NetworkGate& gate);

}  // namespace quorel
