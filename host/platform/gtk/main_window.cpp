// The `main` window: one web view on the embedded page, with the script bridge, the navigation
// guard and the zoom keys.
#include "platform/gtk/parts.h"
#include "services/services.h"

namespace stillwren::gtk {

namespace {

constexpr int kMainWidth = 1080;
constexpr int kMainHeight = 780;
constexpr int kMinWidth = 380;
constexpr int kMinHeight = 560;

// One document, one window: the web process needs about 80 MiB for it. Past these shares of
// the limit (about 120 and 180 MiB, reached only with a long history or an export) it drops
// its caches and collects garbage, and it looks every few seconds, so that memory goes back
// soon after the screen is left; below them nothing is purged. Nothing is ever killed.
constexpr guint kWebProcessMemoryLimitMb = 300;
constexpr double kConservativeShare = 0.4;
constexpr double kStrictShare = 0.6;
constexpr double kPollSeconds = 5;

}  // namespace

ObjectHolder<WebKitWebContext> create_app_context(const HostOptions& options, const AssetTable& assets) {
  g_autoptr(WebKitWebsiteDataManager) data = webkit_website_data_manager_new(
      "base-data-directory", (options.data_dir / "webview" / "data").c_str(), "base-cache-directory",
      (options.data_dir / "webview" / "cache").c_str(), nullptr);
  std::unique_ptr<WebKitMemoryPressureSettings, Unreffer<webkit_memory_pressure_settings_free>> memory(
      webkit_memory_pressure_settings_new());
  webkit_memory_pressure_settings_set_memory_limit(memory.get(), kWebProcessMemoryLimitMb);
  webkit_memory_pressure_settings_set_conservative_threshold(memory.get(), kConservativeShare);
  webkit_memory_pressure_settings_set_strict_threshold(memory.get(), kStrictShare);
  webkit_memory_pressure_settings_set_poll_interval(memory.get(), kPollSeconds);
  ObjectHolder<WebKitWebContext> context(
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                      "memory-pressure-settings", memory.get(), nullptr)));
  // Our own embedded files, one page: no page cache or large resource caches to keep.
  webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_app_scheme(context.get(), options.app_scheme, assets);
  if (options.automation) allow_automation(context.get());
  return context;
}

GtkWindow* create_main_window(GtkApplication* app, WebKitWebContext* context, const HostOptions& options,
                              const Router& router) {
  ObjectHolder<WebKitUserContentManager> content = create_script_bridge(router);
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content.get(),
                   "is-controlled-by-automation", options.automation ? TRUE : FALSE, nullptr));
  if (options.automation) drive_with_automation(context, view);

  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, g_getenv("STILLWREN_DEVTOOLS") != nullptr);
  choose_rendering(settings);
  guard_navigation(view, router);
  choose_page_files(view);
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* v, WebKitWebProcessTerminationReason, gpointer) {
                     webkit_web_view_reload(v);
                   }),
                   nullptr);

  GtkWidget* window = gtk_application_window_new(app);
  // The page (or an automation session ending) asked to close its view: close the window.
  g_signal_connect_swapped(view, "close", G_CALLBACK(&gtk_widget_destroy), window);
  gtk_window_set_title(GTK_WINDOW(window), kProductName);
  gtk_window_set_default_size(GTK_WINDOW(window), kMainWidth, kMainHeight);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_widget_set_size_request(GTK_WIDGET(view), kMinWidth, kMinHeight);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  paint_page_background(GTK_WINDOW(window), view);
  add_zoom_keys(GTK_WINDOW(window), view);

  const std::string start = options.app_scheme + "://" + options.app_host + "/index.html";
  webkit_web_view_load_uri(view, start.c_str());
  gtk_widget_show_all(window);
  return GTK_WINDOW(window);
}

}  // namespace stillwren::gtk
