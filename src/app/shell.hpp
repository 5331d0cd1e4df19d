// What the core needs of the desktop shell. The GTK implementation lives in src/shell/.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "app/context.hpp"
#include "app/dispatch.hpp"
#include "app/emitter.hpp"
#include "util/result.hpp"

namespace quorel {

struct ShellHooks {
  // Runs once, on a thread of its own, while the window opens and the page loads, so neither
  // waits for it. No command is served before it has ended: the page's calls wait, then run
  // in the order they came.
  std::function<Status()> startup;
  // On the main loop, when the start-up failed; does not return.
  std::function<void(const std::string& error)> startup_failed;
  // Called on the exit event only (window closed, SIGINT or SIGTERM).
  std::function<void()> exit;
  // Handles a page's command; false when no command has that name.
  std::function<bool(std::string name, Json args, Reply reply)> dispatch;
};

class Shell {
 public:
  virtual ~Shell() = default;
  // Builds the application from the context; the shell's error text when it cannot.
  virtual Status build(const AppContext& context) = 0;
  // Creates the window and runs the event loop until the application exits.
  virtual void run(ShellHooks hooks) = 0;
  // Whether WebDriver drives the app (--automation).
  virtual bool automation() const = 0;
  // Brings the window to the front (a later start on the same data folder asks it). Any thread;
  // nothing happens before the window exists or once it is gone.
  virtual void present() = 0;
  // Blocking error dialog.
  virtual void show_error_dialog(std::string_view title, std::string_view message) = 0;
  // Sends events to the page through the main loop's one FIFO queue; usable from any thread.
  virtual Emitter& emitter() = 0;
};

}  // namespace quorel
