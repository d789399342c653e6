#include "services/services.h"
#include "url/url.h"

namespace stillwren {

void AccountWindowCommand::register_command(Router& router) {
  router.add_self_checked("open_account", [this](const Caller& caller, const Json& args,
                                                 ReplyFn reply) { reply(run(caller, args)); });
}

Reply AccountWindowCommand::run(const Caller& caller, const Json& args) {
  auto local = args.find("local");
  if (local == args.end() || !local->is_boolean())
    return Reply::failure("invalid args: \"local\" must be a boolean");
  if (caller.window_label != kMainWindowLabel) return Reply::failure("Niedozwolone okno");

  if (desktop_.has_window(kAccountWindowLabel)) {
    auto error = desktop_.focus_window(kAccountWindowLabel);
    return error.empty() ? Reply::success() : Reply::failure(error);
  }
  std::string error;
  auto base = parse_url(local->get<bool>() ? kLocalAccountSite : production_origin_, &error);
  if (!base) return Reply::failure(error);
  auto login = resolve_url(*base, "/login", &error);
  if (!login) return Reply::failure(error);
  error = desktop_.create_external_window(kAccountWindowLabel, login->text, kAccountWindowTitle,
                                          1080, 780);
  return error.empty() ? Reply::success() : Reply::failure(error);
}

}  // namespace stillwren
