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
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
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

std::string message_too_large_error() {
  return "malformed request: larger than " + std::to_string(kMaxMessageBytes >> 20) + " MiB";
}

ParsedRequest Router::parse(std::string_view message) {
  ParsedRequest out;
  if (message.size() > kMaxMessageBytes) {
    out.error = message_too_large_error();
    return out;
  }
  DepthCheck check;
  Json::sax_parse(message, &check);
  if (check.too_deep) {
    out.error = "malformed request: nested deeper than " + std::to_string(kMaxMessageDepth) + " levels";
    return out;
  }
  Json request = Json::parse(message, nullptr, /*allow_exceptions=*/false);
  if (request.is_discarded() || !request.is_object()) {
    out.error = "malformed request: expected a JSON object";
    return out;
  }
  auto command = request.find("command");
  if (command == request.end() || !command->is_string()) {
    out.error = "malformed request: \"command\" must be a string";
    return out;
  }
  out.command = command->get<std::string>();
  out.args = Json::object();
  if (auto a = request.find("args"); a != request.end() && !a->is_null()) {
    if (!a->is_object()) {
      out.error = "malformed request: \"args\" must be an object";
      return out;
    }
    out.args = std::move(*a);
  }
  return out;
}

void Router::handle(const Caller& caller, std::string_view message, ReplyFn reply) const {
  dispatch(caller, parse(message), std::move(reply));
}

void Router::dispatch(const Caller& caller, ParsedRequest request, ReplyFn reply) const {
  if (!request.error.empty()) {
    reply(Reply::failure(std::move(request.error)));
    return;
  }
  const std::string& name = request.command;
  if (!is_app_origin(caller.uri)) {
    reply(Reply::failure("refused: the page is not part of the application"));
    return;
  }
  auto it = handlers_.find(name);
  if (it == handlers_.end()) {
    reply(Reply::failure("unknown command: " + name));
    return;
  }
  if (granted_names_.count(name) && caller.window_label != kMainWindowLabel) {
    reply(Reply::failure("refused: " + name + " is not granted to window " + caller.window_label));
    return;
  }
  // Exactly one reply per request, even if a handler throws on an argument it did not check.
  auto sent = std::make_shared<std::atomic<bool>>(false);
  auto shared = std::make_shared<ReplyFn>(std::move(reply));
  ReplyFn once = [sent, shared](Reply r) {
    if (!sent->exchange(true)) (*shared)(std::move(r));
  };
  try {
    it->second(caller, std::move(request.args), once);
  } catch (const std::exception& e) {
    once(Reply::failure(std::string("bad arguments for ") + name + ": " + e.what()));
  }
}

}  // namespace stillwren
