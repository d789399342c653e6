// The floor for start-up: a bare WebKitGTK window on a one-line page, with WebKit's defaults.
// Prints the wall-clock moment (ms since the epoch) of the page's first contentful paint.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

// The script reports the first contentful paint as an epoch time, timeOrigin plus the entry's
// startTime, and falls back to the first paint entry. It returns 0 while no paint entry exists
// yet, and answered() reads 0 as "not yet".
static const char* kRead =
    "(() => { const p = performance.getEntriesByType('paint');"
    " const f = p.find((e) => e.name === 'first-contentful-paint') || p[0];"
    " return f ? performance.timeOrigin + f.startTime : 0; })()";

static void ask(WebKitWebView* view);
// Runs once per timeout and returns G_SOURCE_REMOVE, so each retry is its own one-shot timer and
// never a repeating one.
static gboolean ask_again(gpointer view) {
  ask(WEBKIT_WEB_VIEW(view));
  return G_SOURCE_REMOVE;
}

static void answered(GObject* view, GAsyncResult* result, gpointer data) {
  (void)data;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, NULL);
  // A failed evaluation gives NULL, which counts as 0 and so leads to another attempt rather than
  // a quit.
  double at = value ? jsc_value_to_double(value) : 0;
  if (value) g_object_unref(value);
  if (at > 0) {
    printf("%.3f\n", at);
    fflush(stdout);
    gtk_main_quit();
    return;
  }
  // Polls every 20 ms until a positive time comes back.
  g_timeout_add(20, ask_again, view);
}

static void ask(WebKitWebView* view) {
  webkit_web_view_evaluate_javascript(view, kRead, -1, NULL, NULL, NULL, answered, NULL);
}

static void loaded(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  (void)data;
  // Only the finished load starts polling; the earlier load events pass by.
  if (event == WEBKIT_LOAD_FINISHED) ask(view);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1080, 780);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(loaded), NULL);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<p>stillwren</p>", "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
