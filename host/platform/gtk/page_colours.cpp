// The view's own background, shown before the page paints and wherever it has not yet: the
// page's `bg` in the scheme the page will use, so the window never flashes grey or white.
#include "platform/gtk/parts.h"

namespace stillwren::gtk {

namespace {

constexpr GdkRGBA kLightBackground{0xf3 / 255.0, 0xea / 255.0, 0xd9 / 255.0, 1.0};
constexpr GdkRGBA kDarkBackground{0x14 / 255.0, 0x2b / 255.0, 0x20 / 255.0, 1.0};

// As WebKitGTK decides prefers-color-scheme for its pages: the application's dark preference,
// a theme named "-dark", or GTK_THEME with the ":dark" variant.
bool page_is_dark(GtkWidget* widget) {
  GtkSettings* settings = gtk_widget_get_settings(widget);
  gboolean prefer_dark = FALSE;
  g_autofree char* theme = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme,
               nullptr);
  if (prefer_dark) return true;
  if (theme && g_str_has_suffix(theme, "-dark")) return true;
  const char* forced = g_getenv("GTK_THEME");
  return forced && g_str_has_suffix(forced, ":dark");
}

// The window behind the view takes the colour too: it is drawn first, before the web process
// has given the view anything to show.
void paint(WebKitWebView* view, GtkWindow* window, GtkCssProvider* css) {
  const bool dark = page_is_dark(GTK_WIDGET(view));
  const GdkRGBA colour = dark ? kDarkBackground : kLightBackground;
  webkit_web_view_set_background_color(view, &colour);
  gtk_css_provider_load_from_data(
      css, dark ? "window { background-color: #142b20; }" : "window { background-color: #f3ead9; }", -1,
      nullptr);
  gtk_widget_queue_draw(GTK_WIDGET(window));
}

}  // namespace

void paint_page_background(GtkWindow* window, WebKitWebView* view) {
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The window keeps the provider as long as it lives.
  g_object_set_data_full(G_OBJECT(window), "stillwren-page-colours", css, g_object_unref);
  paint(view, window, css);
  GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(view));
  auto repaint = G_CALLBACK(+[](GtkSettings*, GParamSpec*, gpointer data) {
    auto* window = GTK_WINDOW(data);
    auto* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window)));
    auto* css = GTK_CSS_PROVIDER(g_object_get_data(G_OBJECT(window), "stillwren-page-colours"));
    if (view && css) paint(view, window, css);
  });
  g_signal_connect_object(settings, "notify::gtk-application-prefer-dark-theme", repaint, window,
                          GConnectFlags{});
  g_signal_connect_object(settings, "notify::gtk-theme-name", repaint, window, GConnectFlags{});
}

}  // namespace stillwren::gtk
