#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

#include "bridge/reply.h"

namespace stillwren {

// Who sent a request: the label of the window whose web view posted it and the URI
// that web view showed at that moment.
struct Caller {
  std::string window_label;
  std::string uri;
};

// `args` is the request's own value, handed over (never copied) so a handler may keep it.
using Handler = std::function<void(const Caller&, Json args, ReplyFn)>;

// Page messages nested deeper than this are refused before they are built: no command takes
// more than a few levels, and deep values would exhaust the stack of any recursive walk.
inline constexpr int kMaxMessageDepth = 64;

// Dispatches page requests to host operations. A request is served only when the caller
// is a page of the app origin and, for capability-governed commands, the main window with
// the command in its capability list.
class Router {
 public:
  // `app_scheme` and `app_host` name the origin the embedded UI is served from.
  Router(std::string app_scheme, std::string app_host);

  // A command that only the main window may call (the capability list).
  void add_granted(std::string name, Handler handler);
  // A command that checks its caller itself (open_account); still app-origin only.
  void add_self_checked(std::string name, Handler handler);

  // `message` is the raw text the page posted: {"command": "...", "args": {...}}.
  void handle(const Caller& caller, std::string_view message, ReplyFn reply) const;

  bool is_app_origin(std::string_view uri) const;
  const std::set<std::string>& capability() const { return granted_names_; }

 private:
  std::string app_scheme_;
  std::string app_host_;
  std::map<std::string, Handler, std::less<>> handlers_;
  std::set<std::string> granted_names_;
};

inline constexpr const char* kMainWindowLabel = "main";
inline constexpr const char* kAccountWindowLabel = "account";

}  // namespace stillwren
