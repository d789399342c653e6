/*
 * Registers the app, window and notification commands, all through add_granted, so only the main
 * window may run them. The app.* commands reply with build constants, and the window.* commands
 * act on the caller's own window label. Every notification permission query answers as granted
 * without asking the desktop. Only notification.notify reaches the desktop, and it replies exactly
 * once on each path.
 */
#include "services/services.h"

namespace stillwren {

void register_app_commands(Router& router, Desktop& desktop) {
  router.add_granted("app.name",
                     [](const Caller&, const Json&, ReplyFn reply) { reply(Reply::success(kProductName)); });
  router.add_granted("app.version", [](const Caller&, const Json&, ReplyFn reply) {
    reply(Reply::success(STILLWREN_VERSION));
  });
  router.add_granted("app.identifier",
                     [](const Caller&, const Json&, ReplyFn reply) { reply(Reply::success(kIdentifier)); });
  // The router has already required the main window for granted names, so caller.window_label is
  // the main window's label here.
  router.add_granted("window.state", [&desktop](const Caller& caller, const Json&, ReplyFn reply) {
    reply(Reply::success(desktop.window_state(caller.window_label)));
  });
  router.add_granted("window.toggle_maximize", [&desktop](const Caller& caller, const Json&, ReplyFn reply) {
    reply(Reply::of(desktop.toggle_maximize(caller.window_label)));
  });
}

void register_notification_commands(Router& router, Desktop& desktop) {
  auto granted = [](const Caller&, const Json&, ReplyFn reply) { reply(Reply::success("granted")); };
  router.add_granted("notification.is_permission_granted",
                     [](const Caller&, const Json&, ReplyFn reply) { reply(Reply::success(true)); });
  router.add_granted("notification.request_permission", granted);
  router.add_granted("notification.permission_state", granted);
  router.add_granted("notification.check_permissions", granted);
  router.add_granted("notification.notify", [&desktop](const Caller&, const Json& args, ReplyFn reply) {
    auto title = args.find("title");
    if (title == args.end() || !title->is_string()) {
      reply(Reply::failure(Code::bad_arguments, "invalid args: \"title\" must be a string"));
      return;
    }
    std::string body;
    // A null body counts as missing: {"title":"x","body":null} notifies with an empty body, while
    // a number for body gets bad_arguments.
    if (auto b = args.find("body"); b != args.end() && !b->is_null()) {
      if (!b->is_string()) {
        reply(Reply::failure(Code::bad_arguments, "invalid args: \"body\" must be a string"));
        return;
      }
      body = b->get<std::string>();
    }
    reply(Reply::of(desktop.notify(title->get<std::string>(), body)));
  });
}

}  // namespace stillwren
