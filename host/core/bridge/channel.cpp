#include "bridge/channel.h"

#include "bridge/reply.h"
#include "bridge/router.h"

// The scripts, byte for byte, embedded at build time (see CMakeLists.txt).
extern "C" const char sw_script_channel[];
extern "C" const char sw_script_channel_end[];
extern "C" const char sw_script_invoke[];
extern "C" const char sw_script_invoke_end[];

namespace stillwren {

namespace {

std::string replace_all(std::string text, std::string_view token, const std::string& value) {
  for (auto at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size()))
    text.replace(at, token.size(), value);
  return text;
}

}  // namespace

std::string channel_script() {
  std::string script(sw_script_channel, static_cast<std::size_t>(sw_script_channel_end - sw_script_channel));
  script = replace_all(std::move(script), "MAX_MESSAGE_BYTES", std::to_string(kMaxMessageBytes));
  // The reply's wire text, as a JavaScript string literal.
  const Json wire = Reply::failure(message_too_large_error()).to_wire();
  return replace_all(std::move(script), "TOO_LARGE_REPLY", wire.dump());
}

std::string_view invoke_script() {
  return std::string_view(sw_script_invoke,
                          static_cast<std::size_t>(sw_script_invoke_end - sw_script_invoke));
}

Result<Posted> read_posted(std::string_view text) {
  const auto cut = text.find('\n');
  if (cut == std::string_view::npos)
    return Error(Code::malformed_request, "malformed request: no caller address");
  return Posted{text.substr(0, cut), text.substr(cut + 1)};
}

Error not_text_error() { return Error(Code::malformed_request, "malformed request: expected JSON text"); }

ReplyFn reply_through(std::unique_ptr<ReplyTarget> target, UiPost post) {
  // Shared by the copies of one ReplyFn; the last one gone hands the target back to the UI
  // thread, where the tasks that still hold it end too.
  struct Route {
    std::shared_ptr<ReplyTarget> target;
    UiPost post;
    ~Route() {
      if (post) post([target = std::move(target)] {});
    }
  };
  auto route = std::make_shared<Route>();
  route->target = std::move(target);
  route->post = std::move(post);
  return [route](Reply reply) {
    route->post([target = route->target, wire = reply.to_wire()] { target->deliver(wire); });
  };
}

}  // namespace stillwren
