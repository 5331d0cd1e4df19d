/* The start-up floor: the least a GTK 3 + WebKitGTK 4.1 program does to paint a page. A window
 * with a web view (ephemeral context, like the app's) that loads a tiny page and shows it.
 * scripts/measure-startup.mjs launches it in turns with the app, through WebKitWebDriver, and
 * reads the same paint timing from both: the app's figures are reported as ratios to it.
 * --automation lets WebKitWebDriver drive it, as the app's own flag does. */
#include <string.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static const char *page =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>floor</title></head>"
    "<body><p>Floor</p></body></html>";

static WebKitWebView *on_create_view(WebKitAutomationSession *session, gpointer view) {
  (void)session;
  return WEBKIT_WEB_VIEW(view);
}

static void on_automation_started(WebKitWebContext *context, WebKitAutomationSession *session, gpointer view) {
  (void)context;
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_view), view);
}

int main(int argc, char **argv) {
  gboolean automation = FALSE;
  for (int i = 1; i < argc; ++i)
    if (strcmp(argv[i], "--automation") == 0) automation = TRUE;
  gtk_init(&argc, &argv);

  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1180, 760);  /* the app's window size */
  WebKitWebContext *context = webkit_web_context_new_ephemeral();
  GtkWidget *view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "is-controlled-by-automation", automation, NULL));
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), view);
  }
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, "https://floor.invalid/");
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
