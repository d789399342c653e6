#pragma once

#include <cstddef>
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

// Page messages longer than this (in UTF-8 bytes) are refused unread. The longest the page
// sends is a CSV export in one write: a full note every day for ten years is about 8 MiB, so
// the limit leaves room for twice that while a flood of hundreds of MiB never gets parsed.
inline constexpr std::size_t kMaxMessageBytes = 16u << 20;
// The error of such a message; the page's channel gives the same one.
Error message_too_large_error();

// A page message read and checked for shape: the command and its arguments.
struct Request {
  std::string command;
  Json args;
};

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
  // The same as dispatch(caller, parse(message), reply).
  void handle(const Caller& caller, std::string_view message, ReplyFn reply) const;

  // Reads a message without running anything; touches no router state, so a long message
  // may be read on any thread. A malformed message is an error: nothing may run.
  static Result<Request> parse(std::string_view message);
  // Checks the caller and runs the command, on the thread that handlers expect (the UI
  // thread in the program). Replies exactly once.
  void dispatch(const Caller& caller, Result<Request> request, ReplyFn reply) const;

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
