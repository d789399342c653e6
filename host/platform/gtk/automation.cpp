// Only when started by the WebDriver service: a session drives the main view itself.
#include <cstdio>

#include "platform/gtk/parts.h"
#include "services/services.h"

namespace stillwren::gtk {

namespace {

// Key under which the main view is stored on the web context for WebDriver sessions to find.
constexpr const char* kDrivenView = "stillwren-driven-view";

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer context) {
  // A session's request for a view gets the stored main view and never a new one. After the view
  // is destroyed, it gets null.
  return WEBKIT_WEB_VIEW(g_object_get_data(G_OBJECT(context), kDrivenView));
}

void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer) {
  g_autoptr(WebKitApplicationInfo) info = webkit_application_info_new();
  webkit_application_info_set_name(info, kProductName);
  unsigned major = 0, minor = 0, micro = 0;
  // Parts that sscanf does not match stay 0: a two-part version such as 2.1 becomes 2, 1, 0.
  std::sscanf(STILLWREN_VERSION, "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  // The context is passed as user data so the view lookup can read the stored view from it.
  g_signal_connect(session, "create-web-view", G_CALLBACK(&on_create_web_view), context);
}

}  // namespace

void allow_automation(WebKitWebContext* context) {
  // Must run on the context before a session starts. The handler receives the context as its first
  // argument, so it needs no user data.
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(&on_automation_started), nullptr);
}

void drive_with_automation(WebKitWebContext* context, WebKitWebView* view) {
  // Replaces any view stored earlier, so only the latest driven view is handed out.
  g_object_set_data(G_OBJECT(context), kDrivenView, view);
  // A closed view is not handed out again.
  g_signal_connect_swapped(view, "destroy", G_CALLBACK(+[](WebKitWebContext* c) {
                             // Clearing the entry keeps the lookup from returning a pointer to a
                             // destroyed view.
                             g_object_set_data(G_OBJECT(c), kDrivenView, nullptr);
                           }),
                           context);
}

}  // namespace stillwren::gtk
