#pragma once
// The page's channel to the host, as far as it is plain text: the two scripts a platform
// installs at document start in the top frame, and the form of a posted message. A platform
// backend only installs the scripts, hands each posted text to read_posted() and the router,
// and returns the reply's wire text.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/reply.h"
#include "error/error.h"

namespace stillwren {

// The private script world that alone holds the message handler, and the handler's name
// (channel.js reaches it as window.webkit.messageHandlers.stillwren).
inline constexpr const char* kChannelWorld = "stillwren-bridge";
inline constexpr const char* kChannelHandler = "stillwren";

// The private world's script (bridge/channel.js, with the host's message limit and its
// too-large reply filled in).
std::string channel_script();
// The page world's script (bridge/invoke.js): window.stillwrenHost.invoke().
std::string_view invoke_script();

// One posted text: the address of the frame that asked, a newline, the request message.
struct Posted {
  std::string_view address;
  std::string_view message;
};
// Fails (Code::malformed_request) without an address.
Result<Posted> read_posted(std::string_view text);
// What a post that is no text at all gets.
Error not_text_error();

// Messages up to this length are read in place: that takes well under a millisecond. Longer
// ones are read off the window's thread.
inline constexpr std::size_t kReadInPlaceBytes = 64u << 10;

// Where a platform hands a reply's wire text back to the page; lives on the UI thread.
class ReplyTarget {
 public:
  virtual ~ReplyTarget() = default;
  virtual void deliver(const std::string& wire) = 0;
};

// Runs a task on the UI thread (at once when called there). Every task it takes is run or
// dropped there, never elsewhere.
using UiPost = std::function<void(std::function<void()>)>;

// The ReplyFn of one request: its reply, from any thread, goes to `target` through `post`.
// The target is let go through `post` too, once the reply is delivered or the last copy of
// the ReplyFn is dropped without running, so nothing of the platform's waits for ever.
ReplyFn reply_through(std::unique_ptr<ReplyTarget> target, UiPost post);

}  // namespace stillwren
