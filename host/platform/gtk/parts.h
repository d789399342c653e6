#pragma once
// The pieces of the GTK + WebKitGTK platform layer, one file each; application.cpp puts them
// together behind platform.h.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/gtk/holder.h"
#include "platform/platform.h"

namespace stillwren::gtk {

// windows.cpp: the open windows by label. A window leaves the list when it is destroyed.
class Windows {
 public:
  void track(const std::string& label, GtkWindow* window);
  GtkWindow* find(const std::string& label) const;

 private:
  std::map<std::string, GtkWindow*> windows_;
};

// main_window.cpp: the web context of the embedded page, and the `main` window on it. The
// context lives as long as the application: an automation session belongs to it. A toplevel
// window belongs to GTK, which keeps it until it is destroyed; the pointer is only a handle.
ObjectHolder<WebKitWebContext> create_app_context(const HostOptions& options, const AssetTable& assets);
GtkWindow* create_main_window(GtkApplication* app, WebKitWebContext* context, const HostOptions& options,
                              const Router& router);

// account_window.cpp: a window with an external page and none of the host's operations; a
// handle to it, as above.
GtkWindow* create_external_window(GtkApplication* app, const HostOptions& options, const std::string& url,
                                  const std::string& title, int width, int height);

// scheme_handler.cpp: serves the embedded UI files under `scheme`.
void register_app_scheme(WebKitWebContext* context, const std::string& scheme, const AssetTable& assets);

// script_bridge.cpp: the page's invoke(), reachable from the top frame only.
ObjectHolder<WebKitUserContentManager> create_script_bridge(const Router& router);

// navigation_policy.cpp: the main view never leaves the app origin.
void guard_navigation(WebKitWebView* view, const Router& router);

// rendering.cpp: software painting without compositing where there is no GPU to use.
void choose_rendering(WebKitSettings* settings);

// page_zoom.cpp: Ctrl + plus / minus / 0 zoom the view's page.
void add_zoom_keys(GtkWindow* window, WebKitWebView* view);

// automation.cpp: lets a WebDriver session start on `context` and drive its main view.
void allow_automation(WebKitWebContext* context);
void drive_with_automation(WebKitWebContext* context, WebKitWebView* view);

// save_dialog.cpp
void show_save_dialog(GtkWindow* parent, const SaveDialogOptions& options,
                      std::function<void(std::optional<std::string>)> done);
void show_open_dialog(GtkWindow* parent, const SaveDialogOptions& options,
                      std::function<void(std::optional<std::string>)> done);
// The page's file fields open our own dialog, titled and filtered by the kind of file asked for.
void choose_page_files(WebKitWebView* view);

// page_colours.cpp: the window and its view are painted in the page's background before the
// page is.
void paint_page_background(GtkWindow* window, WebKitWebView* view);

// printing.cpp: the view in `window` printed, to a PDF file or through the print dialog.
void print_to_pdf(GtkWindow* window, const std::string& path, std::function<void(Status)> done);
void print_with_dialog(GtkWindow* window, std::function<void(Status)> done);

// notifications.cpp: fails with the reason it was not shown.
Status show_notification(const std::string& title, const std::string& body);

}  // namespace stillwren::gtk
