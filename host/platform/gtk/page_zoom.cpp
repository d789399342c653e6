// Ctrl + plus (or =), Ctrl + minus and Ctrl + 0 zoom the page, as in a browser.
#include <algorithm>
#include <array>

#include "platform/gtk/parts.h"

namespace stillwren::gtk {

namespace {

constexpr std::array kLevels{0.5, 0.67, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};

// The next level above (direction > 0) or below the current one; the ends stay put.
double next_level(double level, int direction) {
  if (direction > 0) {
    for (double l : kLevels)
      if (l > level + 0.001) return l;
    return kLevels.back();
  }
  for (auto it = kLevels.rbegin(); it != kLevels.rend(); ++it)
    if (*it < level - 0.001) return *it;
  return kLevels.front();
}

gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  // Shift is allowed: on many layouts "+" needs it.
  if ((modifiers & ~GDK_SHIFT_MASK) != GDK_CONTROL_MASK) return FALSE;
  auto* view = WEBKIT_WEB_VIEW(data);
  const double level = webkit_web_view_get_zoom_level(view);
  switch (event->keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
      webkit_web_view_set_zoom_level(view, next_level(level, +1));
      return TRUE;
    case GDK_KEY_minus:
    case GDK_KEY_underscore:
    case GDK_KEY_KP_Subtract:
      webkit_web_view_set_zoom_level(view, next_level(level, -1));
      return TRUE;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
      webkit_web_view_set_zoom_level(view, 1.0);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void add_zoom_keys(GtkWindow* window, WebKitWebView* view) {
  // On the window, so the keys work wherever the focus is inside it.
  g_signal_connect(window, "key-press-event", G_CALLBACK(&on_key_press), view);
}

}  // namespace stillwren::gtk
