/*
 * Opens the account window for the main window, or focuses it when it is already open. run()
 * checks "local" before the window label, so a malformed call gets bad_arguments from any window.
 * Otherwise the login page is resolved against the local or production site and opened as an
 * external window.
 */
#include "services/services.h"
#include "url/url.h"

namespace stillwren {

void AccountWindowCommand::register_command(Router& router) {
  router.add_self_checked("open_account", [this](const Caller& caller, const Json& args, ReplyFn reply) {
    reply(run(caller, args));
  });
}

Reply AccountWindowCommand::run(const Caller& caller, const Json& args) {
  auto local = args.find("local");
  if (local == args.end() || !local->is_boolean())
    return Reply::failure(Code::bad_arguments, "invalid args: \"local\" must be a boolean");
  if (caller.window_label != kMainWindowLabel) return Reply::failure(Code::not_allowed, "Niedozwolone okno");

  if (desktop_.has_window(kAccountWindowLabel)) return Reply::of(desktop_.focus_window(kAccountWindowLabel));
  auto base = parse_url(local->get<bool>() ? kLocalAccountSite : production_origin_);
  if (!base) return Reply::failure(std::move(base).error());
  auto login = resolve_url(*base, "/login");
  if (!login) return Reply::failure(std::move(login).error());
  return Reply::of(
      desktop_.create_external_window(kAccountWindowLabel, login->text, kAccountWindowTitle, 1080, 780));
}

}  // namespace stillwren
