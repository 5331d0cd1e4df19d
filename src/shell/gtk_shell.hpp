// The desktop shell on GTK 3 + WebKitGTK: one window, the quorel:// asset scheme with the page's
// security policy, the window.__QUOREL__ bridge, dialogs, clipboard, window controls,
// drag-and-drop, and WebDriver automation when started with --automation.
#pragma once
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/shell.hpp"
#include "shell/main_queue.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebContext WebKitWebContext;

namespace quorel::shell {

// The system's languages as GLib reads them from the environment, as tags ("fr-FR").
std::vector<std::string> system_language_tags();

class GtkShell : public Shell {
 public:
  GtkShell(int argc, char** argv);

  Status build(const AppContext& context) override;
  void run(ShellHooks hooks) override;
  void present() override;
  void show_error_dialog(std::string_view title, std::string_view message) override;
  std::vector<std::string> preferred_languages() const override { return system_language_tags(); }
  Emitter& emitter() override { return queue_; }

  // Used by the signal handlers of the shell's own files.
  const AppContext& context() const { return *context_; }
  const ShellHooks& hooks() const { return hooks_; }
  MainQueue& queue() { return queue_; }
  // A page's command, run now once the start-up has ended, else when it ends. Main thread.
  void dispatch(std::string command, Json args, Reply reply);
  GtkWidget* window() const { return window_; }
  bool automation() const override { return automation_; }
  bool fullscreen = false;
  bool drag_inside = false;

 private:
  void create_window();
  // Main thread, when the start-up thread has ended.
  void on_started(Status started);
  void request_exit();
  static int on_signal(void* self);

  int argc_;
  char** argv_;
  bool automation_ = false;
  std::optional<AppContext> context_;
  ShellHooks hooks_;
  MainQueue queue_;
  GtkWidget* window_ = nullptr;
  GtkWidget* view_ = nullptr;
  GtkWidget* dialog_ = nullptr;  // the blocking error dialog while it shows
  std::thread startup_thread_;
  bool started_ = false;
  struct WaitingCall {
    std::string command;
    Json args;
    Reply reply;
  };
  std::vector<WaitingCall> waiting_;  // page calls that came before the start-up ended
  WebKitWebContext* web_context_ = nullptr;
};

// Installs the bridge's script and message handler on the view's content manager.
void install_bridge(GtkShell& shell, GtkWidget* view);
// The page's preferred languages (navigator.languages) are the system's.
void follow_system_languages(WebKitWebContext* context);
// Serves the embedded assets at quorel://localhost/.
void register_asset_scheme(GtkShell& shell, WebKitWebContext* context);
// Reports file drags over the view to the page with their native paths.
void connect_drag_and_drop(GtkShell& shell, GtkWidget* view);
// --automation only: scripted file-chooser answers and drops for WebDriver tests.
bool serve_automation(GtkShell& shell, const std::string& name, const Json& args, Reply& reply);
bool answer_scripted_dialog(const Json& options, Reply& reply);

inline constexpr const char* app_origin = "quorel://localhost/";

}  // namespace quorel::shell
