#pragma once

namespace stillwren::gtk {

// Runs at document start in the main window's top frame: marks the page as hosted and
// gives it invoke(command, args). Replies arrive as {"ok":…,"result"|"error":…} text.
inline constexpr const char* kBridgeScript = R"JS((() => {
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.stillwren;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const invoke = (command, args) =>
    post(JSON.stringify({ command: String(command), args: args === undefined ? {} : args })).then(
      (text) => {
        const reply = JSON.parse(text);
        if (reply.ok) return reply.result;
        throw new Error(reply.error);
      },
      (failure) => {
        throw new Error(failure && failure.message ? failure.message : String(failure));
      },
    );
  Object.defineProperty(window, "stillwrenHost", {
    value: Object.freeze({ invoke }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();)JS";

}  // namespace stillwren::gtk
