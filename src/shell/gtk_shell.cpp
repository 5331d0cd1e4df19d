#include "shell/gtk_shell.hpp"

#include "shell/guard.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>

namespace quorel::shell {
namespace {

bool is_app_uri(const char* uri) { return uri && std::strncmp(uri, app_origin, std::strlen(app_origin)) == 0; }

// Only the app's own pages load in the view: no navigation elsewhere, no new windows.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!is_app_uri(uri)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  static_cast<GtkShell*>(self)->fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
}

gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self) {
  guarded("window resized", [&] { static_cast<GtkShell*>(self)->queue().emit("__window:resized", Json(nullptr)); });
  return FALSE;
}

// The page draws its own title bar and window controls. An empty title bar of the window's own
// keeps the window manager's away while GTK still decorates the window itself: resize edges,
// and a shadow where a compositor runs (undecorated, a window has neither).
void set_empty_titlebar(GtkWindow* window) {
  GtkWidget* titlebar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_window_set_titlebar(window, titlebar);
  // The theme gives a title bar its height, border and background: this one takes no room.
  gtk_style_context_remove_class(gtk_widget_get_style_context(titlebar), GTK_STYLE_CLASS_TITLEBAR);
}

// The window fits the screen it opens on: its size and its least size within the work area of
// the monitor (a screen of 800 x 600 pixels, or one whose panels take a part of it), so its
// edges and the page's window buttons never lie beyond the screen. GTK draws its resize edges
// around the window's own size: `edges` leaves them room.
struct WindowSize {
  int width, height, min_width, min_height;
};

WindowSize fit_to_work_area(const WindowConfig& w) {
  WindowSize size{w.width, w.height, w.min_width, w.min_height};
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return size;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  constexpr int edges = 2 * 12;
  int width = std::max(1, area.width - edges);
  int height = std::max(1, area.height - edges);
  size.min_width = std::min(size.min_width, width);
  size.min_height = std::min(size.min_height, height);
  size.width = std::clamp(size.width, size.min_width, std::max(width, size.min_width));
  size.height = std::clamp(size.height, size.min_height, std::max(height, size.min_height));
  return size;
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self) {
  return WEBKIT_WEB_VIEW(static_cast<GtkShell*>(self)->view());
}

// The app lives as long as its automation session: WebDriver ends a session by closing its
// browsing context (the view's "close"), and the web context lets the session go once its
// connection ends. Either way the app ends as when its window is closed, at once: WebDriver
// kills only the process it started, so an app behind a wrapper would go on holding its folder.
// The session is being disposed when this runs: the window goes right after, not inside
// WebKit's teardown of the session.
void on_automation_ended(gpointer self, GObject*) {
  g_idle_add(+[](gpointer shell) -> gboolean {
    static_cast<GtkShell*>(shell)->request_exit();
    return G_SOURCE_REMOVE;
  }, self);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  // Plain C calls only: nothing here can throw.
  auto* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Quorel");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
  g_object_weak_ref(G_OBJECT(session), on_automation_ended, self);
}

void on_view_close(WebKitWebView*, gpointer self) { static_cast<GtkShell*>(self)->request_exit(); }

}  // namespace

GtkShell::GtkShell(int argc, char** argv) : argc_(argc), argv_(argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--automation") == 0) automation_ = true;
}

Status GtkShell::build(const AppContext& context) {
  context_ = context;
  if (!gtk_init_check(&argc_, &argv_)) return fail("failed to initialise GTK: cannot open display");
  return {};
}

void GtkShell::create_window() {
  const auto& w = context_->window;
  const WindowSize size = fit_to_work_area(w);
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), w.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), size.width, size.height);
  gtk_window_set_resizable(GTK_WINDOW(window_), w.resizable);
  set_empty_titlebar(GTK_WINDOW(window_));
  if (context_->window_icon_rgba.size() == 32 * 32 * 4) {
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(context_->window_icon_rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, 32,
                                               32, 32 * 4, nullptr, nullptr);
    gtk_window_set_icon(GTK_WINDOW(window_), icon);
    g_object_unref(icon);
  }

  web_context_ = webkit_web_context_new_ephemeral();  // no persistent web storage
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  follow_system_languages(web_context_);
  register_asset_scheme(*this, web_context_);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  view_ = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager", content,
                                  "settings", settings, "is-controlled-by-automation", automation_, nullptr));
  g_object_unref(settings);
  // The least size is the page's: GTK adds its own edges around it.
  gtk_widget_set_size_request(view_, size.min_width, size.min_height);
  install_bridge(*this, view_);
  g_object_unref(content);
  queue_.set_view(WEBKIT_WEB_VIEW(view_));

  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission_request), this);
  if (w.file_drop) connect_drag_and_drop(*this, view_);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(view_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     static_cast<GtkShell*>(self)->queue().close();
                   }),
                   this);
  g_signal_connect(window_, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  if (automation_) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
    g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
  }

  // Start the page's load before showing the window: the web process starts meanwhile.
  std::string page = std::string(app_origin) + w.page;
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view_), page.c_str());
  gtk_container_add(GTK_CONTAINER(window_), view_);
  gtk_widget_show_all(window_);
}

int GtkShell::on_signal(void* self) {
  static_cast<GtkShell*>(self)->request_exit();
  return G_SOURCE_CONTINUE;
}

// SIGINT and SIGTERM end the app like closing its window; during the start-up error dialog
// they dismiss it, and the failure path goes on to its own exit.
void GtkShell::request_exit() {
  if (dialog_) {
    gtk_dialog_response(GTK_DIALOG(dialog_), GTK_RESPONSE_CLOSE);
    return;
  }
  if (window_) gtk_widget_destroy(window_);
}

void GtkShell::run(ShellHooks hooks) {
  hooks_ = std::move(hooks);
  g_unix_signal_add(SIGINT, &GtkShell::on_signal, this);
  g_unix_signal_add(SIGTERM, &GtkShell::on_signal, this);
  // The store opens (key derivation included) beside the window and the web process.
  startup_thread_ = std::thread([this] {
    Status started = hooks_.startup();
    queue_.post([this, started = std::move(started)] { on_started(started); });
  });
  create_window();
  gtk_main();
  window_ = nullptr;
  queue_.close();  // the page is gone: late replies and events are dropped
  startup_thread_.join();  // the exit handler reads what the start-up registered
  hooks_.exit();
}

void GtkShell::on_started(Status started) {
  if (!started) hooks_.startup_failed(started.error());
  started_ = true;
  std::vector<WaitingCall> waiting;
  waiting.swap(waiting_);
  for (auto& call : waiting) dispatch(std::move(call.command), std::move(call.args), std::move(call.reply));
}

void GtkShell::dispatch(std::string command, Json args, Reply reply) {
  if (!started_) {
    waiting_.push_back({std::move(command), std::move(args), std::move(reply)});
    return;
  }
  if (!hooks_.dispatch(command, std::move(args), reply)) reply(fail(unknown_command_text(command)));
}

void GtkShell::present() {
  queue_.post([this] {
    if (window_) gtk_window_present(GTK_WINDOW(window_));
  });
}

void GtkShell::show_error_dialog(std::string_view title, std::string_view message) {
  std::string text(message);
  dialog_ = gtk_message_dialog_new(window_ ? GTK_WINDOW(window_) : nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                   GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog_), std::string(title).c_str());
  gtk_dialog_run(GTK_DIALOG(dialog_));
  gtk_widget_destroy(dialog_);
  dialog_ = nullptr;
}

}  // namespace quorel::shell
