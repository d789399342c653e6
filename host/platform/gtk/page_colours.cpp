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

void paint(WebKitWebView* view) {
  const GdkRGBA colour = page_is_dark(GTK_WIDGET(view)) ? kDarkBackground : kLightBackground;
  webkit_web_view_set_background_color(view, &colour);
}

}  // namespace

void paint_page_background(WebKitWebView* view) {
  paint(view);
  GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(view));
  auto repaint = G_CALLBACK(+[](GtkSettings*, GParamSpec*, gpointer view) { paint(WEBKIT_WEB_VIEW(view)); });
  g_signal_connect_object(settings, "notify::gtk-application-prefer-dark-theme", repaint, view,
                          GConnectFlags{});
  g_signal_connect_object(settings, "notify::gtk-theme-name", repaint, view, GConnectFlags{});
}

}  // namespace stillwren::gtk
