// System notifications over libnotify, named after the desktop entry so that the desktop
// shows the program's name and icon and groups them under it.
#include <libnotify/notify.h>

#include "platform/gtk/holder.h"
#include "platform/gtk/parts.h"
#include "services/services.h"

namespace stillwren::gtk {

Status show_notification(const std::string& title, const std::string& body) {
  ObjectHolder<NotifyNotification> n(
      notify_notification_new(title.c_str(), body.empty() ? nullptr : body.c_str(), kIdentifier));
  notify_notification_set_app_name(n.get(), kProductName);
  notify_notification_set_hint(n.get(), "desktop-entry", g_variant_new_string(kIdentifier));
  g_autoptr(GError) error = nullptr;
  if (notify_notification_show(n.get(), &error)) return {};
  return Error(Code::notification_failed, error ? error->message : "cannot show the notification");
}

}  // namespace stillwren::gtk
