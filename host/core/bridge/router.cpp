/*
 * Turns a posted page message into a checked request and runs the handler registered for it.
 * parse() first refuses oversized text, then walks the text as SAX events with DepthCheck, so deep
 * nesting is refused before any Json tree is built, and only then parses it and checks its shape.
 * dispatch() checks, in order, the parse outcome, the caller's origin, the command name and, for
 * names added with add_granted, that the caller is the main window. It then hands the handler a
 * reply wrapper that forwards only the first reply.
 */
#include "bridge/router.h"

#include <atomic>
#include <memory>

#include "url/url.h"

namespace stillwren {

namespace {

// Reads a message as events only, to learn whether it nests too deeply before any value is
// built from it.
class DepthCheck : public nlohmann::json_sax<Json> {
 public:
  bool too_deep = false;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return enter(); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override { return enter(); }
  bool end_array() override { return leave(); }
  // Stops the walk without setting too_deep; the full parse that follows reports the syntax error
  // as "expected a JSON object".
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // With kMaxMessageDepth at 64, the 65th open bracket or brace makes depth_ 65, sets too_deep and
  // returns false, which ends sax_parse at once.
  bool enter() {
    if (++depth_ > kMaxMessageDepth) too_deep = true;
    return !too_deep;
  }
  bool leave() {
    --depth_;
    return true;
  }
  int depth_ = 0;
};

}  // namespace

Router::Router(std::string app_scheme, std::string app_host)
    : app_scheme_(std::move(app_scheme)), app_host_(std::move(app_host)) {}

void Router::add_granted(std::string name, Handler handler) {
  // Re-adding a name replaces its handler, and the name stays granted even if it is later added
  // through add_self_checked.
  granted_names_.insert(name);
  handlers_[std::move(name)] = std::move(handler);
}

void Router::add_self_checked(std::string name, Handler handler) {
  handlers_[std::move(name)] = std::move(handler);
}

bool Router::is_app_origin(std::string_view uri) const {
  auto parsed = parse_url(uri);
  // Compare the parsed parts, never a prefix: "stillwren://localhost.evil/" must not pass.
  return parsed && parsed->scheme == app_scheme_ && parsed->host == app_host_ && parsed->port == -1;
}

Error message_too_large_error() {
  // The shift turns bytes into MiB: 16u << 20 shifted right by 20 is 16, so the text reads "larger
  // than 16 MiB".
  return Error(Code::malformed_request,
               "malformed request: larger than " + std::to_string(kMaxMessageBytes >> 20) + " MiB");
}

Result<Request> Router::parse(std::string_view message) {
  auto malformed = [](std::string why) {
    return Error(Code::malformed_request, "malformed request: " + why);
  };
  if (message.size() > kMaxMessageBytes) return message_too_large_error();
  DepthCheck check;
  Json::sax_parse(message, &check);
  if (check.too_deep) return malformed("nested deeper than " + std::to_string(kMaxMessageDepth) + " levels");
  // Without exceptions, a syntax error yields a discarded value instead of throwing.
  Json request = Json::parse(message, nullptr, /*allow_exceptions=*/false);
  if (request.is_discarded() || !request.is_object()) return malformed("expected a JSON object");
  auto command = request.find("command");
  if (command == request.end() || !command->is_string()) return malformed("\"command\" must be a string");
  Request out;
  out.command = command->get<std::string>();
  out.args = Json::object();
  // A missing or null "args" leaves the empty object, so {"command":"app.name"} has args {}.
  if (auto a = request.find("args"); a != request.end() && !a->is_null()) {
    if (!a->is_object()) return malformed("\"args\" must be an object");
    out.args = std::move(*a);
  }
  return out;
}

void Router::handle(const Caller& caller, std::string_view message, ReplyFn reply) const {
  dispatch(caller, parse(message), std::move(reply));
}

void Router::dispatch(const Caller& caller, Result<Request> parsed, ReplyFn reply) const {
  if (!parsed) {
    reply(Reply::failure(std::move(parsed).error()));
    return;
  }
  Request request = std::move(parsed).value();
  const std::string& name = request.command;
  // The origin is checked before the name is looked up, so a page of another origin gets
  // not_allowed for every name, known or unknown.
  if (!is_app_origin(caller.uri)) {
    reply(Reply::failure(Code::not_allowed, "refused: the page is not part of the application"));
    return;
  }
  auto it = handlers_.find(name);
  if (it == handlers_.end()) {
    reply(Reply::failure(Code::unknown_command, "unknown command: " + name));
    return;
  }
  // Names added with add_self_checked are absent from granted_names_ and skip this check.
  if (granted_names_.count(name) && caller.window_label != kMainWindowLabel) {
    reply(Reply::failure(Code::not_allowed,
                         "refused: " + name + " is not granted to window " + caller.window_label));
    return;
  }
  // Exactly one reply per request, even if a handler throws on an argument it did not check
  // (the JSON library throws on a value of the wrong type).
  auto sent = std::make_shared<std::atomic<bool>>(false);
  auto shared = std::make_shared<ReplyFn>(std::move(reply));
  // The atomic exchange lets only the first call through. When a handler replies and then throws,
  // the catch's failure is dropped. Copies of once share the flag.
  ReplyFn once = [sent, shared](Reply r) {
    if (!sent->exchange(true)) (*shared)(std::move(r));
  };
  try {
    it->second(caller, std::move(request.args), once);
  } catch (const std::exception& e) {
    once(Reply::failure(Code::bad_arguments, std::string("bad arguments for ") + name + ": " + e.what()));
  }
}

}  // namespace stillwren
