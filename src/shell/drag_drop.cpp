// File drags over the window reach the page as {type, paths, position} with native paths;
// the view itself never navigates to or inserts a dropped file.
#include <gtk/gtk.h>

#include "shell/guard.hpp"
#include "shell/gtk_shell.hpp"

namespace quorel::shell {
namespace {

Json drag_event(const char* type, Json paths, int x, int y) {
  return Json{{"type", type}, {"paths", std::move(paths)}, {"position", Json{{"x", x}, {"y", y}}}};
}

// GTK repeats this signal while the pointer moves; the shell's flag makes the first one "enter"
// and later ones "over". The paths stay empty, as they are read only from the drop's data.
gboolean on_motion(GtkWidget*, GdkDragContext*, int x, int y, guint, gpointer self) {
  guarded("drag motion", [&] {
    auto& shell = *static_cast<GtkShell*>(self);
    const char* type = shell.drag_inside ? "over" : "enter";
    shell.drag_inside = true;
    shell.queue().emit("__window:drag-drop", drag_event(type, Json::array(), x, y));
  });
  // FALSE leaves the motion to the view's own drag handling.
  return FALSE;
}

void on_leave(GtkWidget*, GdkDragContext*, guint, gpointer self) {
  guarded("drag leave", [&] {
    auto& shell = *static_cast<GtkShell*>(self);
    shell.drag_inside = false;
    // The signal carries no position, hence 0, 0. GTK also emits it ahead of a drop, so the page
    // can get "leave" before "drop".
    shell.queue().emit("__window:drag-drop", drag_event("leave", Json::array(), 0, 0));
  });
}

void deliver_drop(GtkWidget* widget, GdkDragContext* drag, int x, int y, GtkSelectionData* data, guint time,
                  GtkShell& shell) {
  // Reset before the early return, so the next drag starts with "enter" whatever was dropped.
  shell.drag_inside = false;
  Json paths = Json::array();
  if (char** uris = gtk_selection_data_get_uris(data)) {
    for (char** uri = uris; *uri; ++uri)
      if (char* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
        paths.push_back(path);
        g_free(path);
      }
    g_strfreev(uris);
  }
  if (paths.empty()) return;  // not files: the page handles it itself
  shell.queue().emit("__window:drag-drop", drag_event("drop", std::move(paths), x, y));
  // Reports success without asking the source to delete its data: the files stay where they are.
  gtk_drag_finish(drag, TRUE, FALSE, time);
  // Keeps later handlers, the view's own included, from treating the same data as a drop of
  // theirs.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
}

void on_data_received(GtkWidget* widget, GdkDragContext* drag, int x, int y, GtkSelectionData* data, guint,
                      guint time, gpointer self) {
  guarded("drop", [&] { deliver_drop(widget, drag, x, y, data, time, *static_cast<GtkShell*>(self)); });
}

}  // namespace

// The handlers get the shell as a bare pointer, so it must outlive the view.
void connect_drag_and_drop(GtkShell& shell, GtkWidget* view) {
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), &shell);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), &shell);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data_received), &shell);
}

}  // namespace quorel::shell
