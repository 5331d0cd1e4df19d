// Test hooks of --automation only. WebDriver cannot drive a GTK file chooser or a drag from
// the desktop, so a test scripts the chooser's next answers and sends drops through the same
// message channel as "automation.emit". Never reachable without --automation.
#include <deque>
#include <string>

#include "shell/gtk_shell.hpp"

namespace quorel::shell {
namespace {

// Main thread only, like every service of the shell.
std::deque<Json> scripted_answers;
Json last_dialog_options = nullptr;

Json drop_event(const char* type, Json paths) {
  return Json{{"type", type}, {"paths", std::move(paths)}, {"position", Json{{"x", 0}, {"y", 0}}}};
}

}  // namespace

bool answer_scripted_dialog(const Json& options, Reply& reply) {
  last_dialog_options = options;
  if (scripted_answers.empty()) return false;
  Json answer = std::move(scripted_answers.front());
  scripted_answers.pop_front();
  reply(std::move(answer));
  return true;
}

bool serve_automation(GtkShell& shell, const std::string& name, const Json& args, Reply& reply) {
  if (name == "automation.scriptDialog") {
    // {answer}: what the next dialog.open resolves with (a path, a list of paths, or null).
    scripted_answers.push_back(args.contains("answer") ? args["answer"] : Json());
    reply(Json(nullptr));
    return true;
  }
  if (name == "automation.lastDialog") {
    reply(last_dialog_options);
    return true;
  }
  if (name == "automation.drop") {
    // {paths}: a file drag entering the window and dropped, as the window reports a real one.
    Json paths = args.contains("paths") && args["paths"].is_array() ? args["paths"] : Json::array();
    shell.queue().emit("__window:drag-drop", drop_event("enter", Json::array()));
    shell.queue().emit("__window:drag-drop", drop_event("drop", std::move(paths)));
    reply(Json(nullptr));
    return true;
  }
  return false;
}

}  // namespace quorel::shell
