// A window on an external page (the account site): its own web context and storage, so the
// site never shares the journal's origin data, and no script bridge.
#include "platform/gtk/parts.h"

namespace stillwren::gtk {

GtkWindow* create_external_window(GtkApplication* app, const HostOptions& options, const std::string& url,
                                  const std::string& title, int width, int height) {
  const auto base = options.data_dir / "account-webview";
  g_autoptr(WebKitWebsiteDataManager) data =
      webkit_website_data_manager_new("base-data-directory", (base / "data").c_str(), "base-cache-directory",
                                      (base / "cache").c_str(), nullptr);
  g_autoptr(WebKitWebContext) context =
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, nullptr));
  GtkWidget* view = webkit_web_view_new_with_context(context);
  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
  gtk_widget_show_all(window);
  return GTK_WINDOW(window);
}

}  // namespace stillwren::gtk
