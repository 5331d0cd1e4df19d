// The page's messages: commands go to the dispatcher, shell services are served here when the
// grants allow them. Every message is answered exactly once, as text.
//
// A message is read as text inside its handler, and answered there too: with the error when it
// cannot be read, with the answer itself when it carries no call number (a service served at
// once), else with nothing, and the call's answer reaches the page later through the main queue,
// run as a script that hands its JSON text to the page's own resolver. So the shell makes no
// JavaScript value outside a handler and keeps none past it: WebKit makes the values of the
// messages in a context of its own, which it drops when it sees fit, and no answer of ours holds
// that context or any other.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <format>
#include <optional>
#include <string>
#include <unordered_set>

#include "app/bridge_message.hpp"
#include "build_config.hpp"
#include "bridge_script.hpp"
#include "shell/guard.hpp"
#include "shell/gtk_shell.hpp"
#include "util/page_path.hpp"

namespace quorel::shell {
namespace {

// The calls not yet answered. Main thread only: a failure path may answer again after the real
// answer, and then finds its call gone. Never destroyed: calls left at exit are not released
// after the event loop has ended.
std::unordered_set<std::string>& open_calls() {
  static auto* calls = new std::unordered_set<std::string>;
  return *calls;
}

std::string answer_script(const std::string& call, const std::string& text) {
  return "window.__QUOREL__&&window.__QUOREL__.__answer(" + dump_compact(Json(call)) + "," + dump_compact(Json(text)) + ")";
}

// The answer of one call, from any thread: made into text there, then handed to the page in the
// main queue's order, behind the events sent before it.
Reply call_reply(GtkShell& shell, const std::string& call) {
  open_calls().insert(call);
  return [&shell, call](Result<Answer> result) {
    std::string script = answer_script(call, reply_text(result));
    shell.queue().post([&shell, call, script = std::move(script)] {
      if (open_calls().erase(call) == 0) return;
      shell.queue().run_script(script);
    });
  };
}

void open_dialog(GtkShell& shell, const DialogOptions& options, Reply reply) {
  auto* chooser = gtk_file_chooser_native_new(
      options.title.c_str(), GTK_WINDOW(shell.window()),
      options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), options.multiple);
  if (!options.directory) {
    for (const auto& f : options.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
    }
  }
  struct Job {
    Reply reply;
    bool multiple;
  };
  auto* job = new Job{std::move(reply), options.multiple};
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, int response, gpointer data) {
                     std::unique_ptr<Job> job(static_cast<Job*>(data));
                     bool answered = guarded("dialog response", false, [&] {
                       Json result = nullptr;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                         Json paths = Json::array();
                         for (GSList* it = files; it; it = it->next) {
                           // Names that are not UTF-8 in a form the page hands back as it got it.
                           paths.push_back(page_path::to_page(static_cast<char*>(it->data)));
                           g_free(it->data);
                         }
                         g_slist_free(files);
                         if (job->multiple) result = paths;
                         else if (!paths.empty()) result = paths[0];
                       }
                       job->reply(result);
                       return true;
                     });
                     if (!answered) job->reply(fail("erreur interne"));
                     g_object_unref(dialog);
                   }),
                   job);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void start_dragging(GtkShell& shell) {
  GdkWindow* gdk_window = gtk_widget_get_window(shell.window());
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk_window));
  GdkDevice* pointer = gdk_seat_get_pointer(seat);
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(shell.window()), 1, x, y, GDK_CURRENT_TIME);
}

// Shell services; `reply` is called once, now or when a dialog closes.
void serve(GtkShell& shell, const std::string& name, Json args, Reply reply) {
  GtkWindow* window = GTK_WINDOW(shell.window());
  if (shell.automation() && serve_automation(shell, name, args, reply)) return;
  bool allowed = is_granted(shell.context(), shell.context().window.label, name) ||
                 (shell.automation() && name == "automation.emit");
  if (!allowed) return reply(fail(std::format("service not allowed: {}", name)));
  if (name == "app.getVersion") return reply(Json(shell.context().version));
  if (name == "dialog.open") {
    auto options = read_dialog_options(args);
    if (!options) return reply(fail(options.error()));
    if (shell.automation() && answer_scripted_dialog(args, reply)) return;
    return open_dialog(shell, *options, std::move(reply));
  }
  if (name == "clipboard.writeText") {
    auto text = read_clipboard_text(args);
    if (!text) return reply(fail(text.error()));
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text->c_str(), static_cast<int>(text->size()));
    return reply(Json(nullptr));
  }
  if (name == "window.minimize") gtk_window_iconify(window);
  else if (name == "window.toggleMaximize") gtk_window_is_maximized(window) ? gtk_window_unmaximize(window) : gtk_window_maximize(window);
  else if (name == "window.close") gtk_window_close(window);
  else if (name == "window.isMaximized") return reply(Json(static_cast<bool>(gtk_window_is_maximized(window))));
  else if (name == "window.isFullscreen") return reply(Json(shell.fullscreen));
  else if (name == "window.startDragging") start_dragging(shell);
  else if (name == "automation.emit") {
    // Test hook of --automation only: an event pushed from native code like any other.
    auto request = read_emit_request(std::move(args));
    if (!request) return reply(fail(request.error()));
    shell.queue().emit(request->event, request->payload);
  }
  reply(Json(nullptr));
}

// A chat turn's messages are read strictly: a member given twice in one of them refuses the
// call, as the argument reader would (the parser alone would keep the last value).
std::optional<std::string> repeated_chat_member(const std::string& command,
                                                const std::optional<std::vector<std::string>>& duplicate) {
  if (command != "chat_stream" || !duplicate || duplicate->size() < 3) return std::nullopt;
  const auto& path = *duplicate;
  if (path[0] != "args" || path[1] != "messages") return std::nullopt;
  return std::format("invalid args `messages` for command `{}`: duplicate field `{}`", command, path.back());
}

// A call's work: the service, or the command through the dispatcher; `answer` is called once.
void route(GtkShell& shell, BridgeMessage message, const Reply& answer) {
  if (message.kind == BridgeMessage::Kind::service) return serve(shell, message.name, std::move(message.args), answer);
  if (auto refused = repeated_chat_member(message.name, message.duplicate)) return answer(fail(*refused));
  shell.dispatch(std::move(message.name), std::move(message.args), answer);
}

// A message without a call number (a script of the page's own, not the bridge) has its reply for
// its only answer: it may ask for a service answered at once, never a command nor a picker.
std::string serve_at_once(GtkShell& shell, BridgeMessage message) {
  if (message.kind != BridgeMessage::Kind::service || message.name == "dialog.open")
    return reply_text(fail(invalid_message_text));
  std::optional<std::string> now;
  serve(shell, message.name, std::move(message.args), [&now](Result<Json> result) { now = reply_text(result); });
  return now.value_or(reply_text(fail(invalid_message_text)));
}

// What the message's reply says; a call's own answer comes later.
std::string handle_message(GtkShell& shell, const std::string& text) {
  auto message = read_bridge_message(text);
  if (!message) return reply_text(fail(message.error()));
  if (!message->call) return serve_at_once(shell, std::move(*message));
  Reply answer = call_reply(shell, *message->call);
  bool handled = guarded("page message", false, [&] {
    route(shell, std::move(*message), answer);
    return true;
  });
  if (!handled) answer(fail("erreur interne"));
  return "{}";
}

std::string message_text(JSCValue* value) {
  char* raw = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  std::string text = raw ? raw : "";
  g_free(raw);
  return text;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer self) {
  auto& shell = *static_cast<GtkShell*>(self);
  std::string now = guarded("page message", reply_text(fail("erreur interne")),
                            [&] { return handle_message(shell, message_text(value)); });
  // Made in the message's own context, which WebKit holds while this handler runs, and let go
  // of before it returns.
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), now.c_str());
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

}  // namespace

void install_bridge(GtkShell& shell, GtkWidget* view) {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(view));
  std::string source = bridge_script;
  auto at = source.find("@PLATFORM@");
#ifdef __APPLE__
  source.replace(at, 10, "macos");
#else
  source.replace(at, 10, "linux");
#endif
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_signal_connect(content, "script-message-with-reply-received::quorel", G_CALLBACK(on_message), &shell);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "quorel", nullptr);
}

}  // namespace quorel::shell
