// The page's messages: commands go to the dispatcher, shell services are served here when the
// grants allow them. Every message is answered exactly once, through the main queue.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <format>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "app/bridge_message.hpp"
#include "build_config.hpp"
#include "bridge_script.hpp"
#include "shell/guard.hpp"
#include "shell/gtk_shell.hpp"
#include "util/page_path.hpp"

namespace quorel::shell {
namespace {

// WebKit makes the values of the page's messages in one context of its own, which it drops after
// ten idle seconds. An answer given within a few seconds is made in that context, as WebKit
// expects, and holds it only while WebKit surely holds it too. A later answer must not keep it:
// had the answer become its last owner, releasing the answer would tear down its JavaScriptCore
// machine, which crashed the app. So each pending answer lets go of the message's context after
// `message_context_hold`, and an answer given after that is made in a context of ours, made once
// and never released.
constexpr guint message_context_hold_ms = 5000;

JSCContext* late_answer_context() {
  static JSCContext* js = jsc_context_new();
  return js;
}

// A pending answer to one postMessage. It holds WebKit and JavaScriptCore objects, so it is made,
// completed and released on the main thread only.
struct PendingReply {
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c) : reply(webkit_script_message_reply_ref(r)), js(JSC_CONTEXT(g_object_ref(c))) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  WebKitScriptMessageReply* reply;
  JSCContext* js;  // the message's context while it may be used; null after the hold
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    let_go_of_message_context();
  }
  void let_go_of_message_context() {
    if (js) g_object_unref(js);
    js = nullptr;
  }
  void complete(const Result<Json>& result) {
    std::string text = reply_text(result);
    JSCValue* value = jsc_value_new_string(js ? js : late_answer_context(), text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }
};

// The answers not yet given, by number. Main thread only; the reply callbacks, which task threads
// hold and drop, carry the number alone. Never destroyed: answers left at exit are not released
// after the event loop has ended.
class PendingReplies {
 public:
  std::uint64_t add(WebKitScriptMessageReply* reply, JSCContext* js) {
    const std::uint64_t id = ++last_id_;
    pending_.emplace(id, std::make_unique<PendingReply>(reply, js));
    g_timeout_add(message_context_hold_ms, end_hold, reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(id)));
    return id;
  }
  void complete(std::uint64_t id, const Result<Json>& result) {
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    std::unique_ptr<PendingReply> pending = std::move(it->second);
    pending_.erase(it);
    pending->complete(result);
  }

 private:
  static gboolean end_hold(gpointer data);
  std::unordered_map<std::uint64_t, std::unique_ptr<PendingReply>> pending_;
  std::uint64_t last_id_ = 0;
};

PendingReplies& pending_replies() {
  static auto* replies = new PendingReplies;
  return *replies;
}

gboolean PendingReplies::end_hold(gpointer data) {
  auto& replies = pending_replies();
  auto it = replies.pending_.find(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(data)));
  if (it != replies.pending_.end()) it->second->let_go_of_message_context();
  return G_SOURCE_REMOVE;
}

// Answers once: a failure path may answer again after the real answer, and then finds the
// number already gone from the pending answers.
Reply queued_reply(GtkShell& shell, std::uint64_t id) {
  return [&shell, id](Result<Json> result) {
    shell.queue().post([id, result = std::move(result)] { pending_replies().complete(id, result); });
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

void handle_message(GtkShell& shell, JSCValue* value, const Reply& answer) {
  char* raw = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  std::string text = raw ? raw : "";
  g_free(raw);
  auto message = read_bridge_message(text);
  if (!message) return answer(fail(message.error()));
  if (message->kind == BridgeMessage::Kind::service) return serve(shell, message->name, std::move(message->args), answer);
  if (auto refused = repeated_chat_member(message->name, message->duplicate)) return answer(fail(*refused));
  shell.dispatch(std::move(message->name), std::move(message->args), answer);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer self) {
  auto& shell = *static_cast<GtkShell*>(self);
  guarded("page message", [&] {
    Reply answer = queued_reply(shell, pending_replies().add(reply, jsc_value_get_context(value)));
    bool handled = guarded("page message", false, [&] {
      handle_message(shell, value, answer);
      return true;
    });
    if (!handled) answer(fail("erreur interne"));
  });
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
