// The main view stays on the app origin: other navigations and new windows are refused, and a
// link the user followed out of the page opens in the system's browser instead.
#include "platform/gtk/parts.h"

namespace stillwren::gtk {

namespace {

bool opens_outside(const char* uri) {
  return g_str_has_prefix(uri, "https://") || g_str_has_prefix(uri, "http://") ||
         g_str_has_prefix(uri, "mailto:");
}

// What the handler needs, owned by its signal connection.
struct Policy {
  const Router& router;
};

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  const Router* router = &static_cast<const Policy*>(data)->router;
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string target = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && router->is_app_origin(target)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  if (webkit_navigation_action_is_user_gesture(action) && opens_outside(target.c_str()))
    g_app_info_launch_default_for_uri(target.c_str(), nullptr, nullptr);
  return TRUE;
}

}  // namespace

void guard_navigation(WebKitWebView* view, const Router& router) {
  g_signal_connect_data(
      view, "decide-policy", G_CALLBACK(&on_decide_policy), new Policy{router},
      [](gpointer data, GClosure*) { delete static_cast<Policy*>(data); }, GConnectFlags{});
}

}  // namespace stillwren::gtk
