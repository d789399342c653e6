// The page's channel to the host, and the frame check.
//
// The message handler lives only in a private script world, and the one script of that world
// runs only in the top frame: no child frame (about:blank, srcdoc, sandboxed) has a handler to
// post to. The page's own world gets invoke(), which hands requests to the private world as
// DOM events on the top document; a frame that cannot reach that document (another or an
// opaque origin) cannot reach the host. The private script adds the frame's own address, read
// from its untouched DOM, so the router judges the frame that asked, not the view.
//
// What the check does not promise: a child frame of the app's own origin (about:blank, srcdoc,
// an app page, a sandbox with allow-same-origin) can script its parent anyway, so it can call
// parent.stillwrenHost.invoke() or fire the request event on parent.document, and its request
// then carries the top document's address. Such frames are kept out by the page's policy
// instead (frame-src and child-src 'none', see assets/asset_table.cpp), and the page makes
// none; whatever runs as the app's own page is trusted as the page.
//
// Every request is bounded: the private script refuses one longer than kMaxMessageBytes before
// it leaves the web process, and the router checks again before reading. A long message is
// read on a worker thread and only its command comes back to the UI thread, in the order the
// page sent it.
#include <memory>
#include <string>
#include <string_view>

#include "platform/gtk/holder.h"
#include "platform/gtk/parts.h"

namespace stillwren::gtk {

namespace {

constexpr const char* kWorld = "stillwren-bridge";
constexpr const char* kHandler = "stillwren";

// Private world, top frame: takes "<id>\n<request>" events, answers "<id>\n<reply>".
constexpr const char* kChannelScript = R"JS((() => {
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.stillwren;
  if (!channel || window.top !== window) return;
  const doc = document;
  doc.addEventListener("stillwren:request", (event) => {
    const text = event.detail;
    if (typeof text !== "string") return;
    const cut = text.indexOf("\n");
    if (cut < 1) return;
    event.preventDefault();
    const id = text.slice(0, cut);
    const answer = (reply) =>
      doc.dispatchEvent(new CustomEvent("stillwren:reply", { detail: id + "\n" + reply }));
    // UTF-16 units never outnumber UTF-8 bytes: nothing refused here would pass the host.
    if (text.length - cut - 1 > MAX_MESSAGE_BYTES) {
      answer(TOO_LARGE_REPLY);
      return;
    }
    channel.postMessage(doc.URL + "\n" + text.slice(cut + 1)).then(answer, (failure) =>
      answer(JSON.stringify({ ok: false, error: String((failure && failure.message) || failure) })),
    );
  });
})();)JS";

// Page world, top frame: marks the page as hosted and gives it invoke(command, args).
constexpr const char* kInvokeScript = R"JS((() => {
  if (window.top !== window) return;
  const doc = document;
  const waiting = new Map();
  let next = 0;
  doc.addEventListener("stillwren:reply", (event) => {
    const text = event.detail;
    if (typeof text !== "string") return;
    const cut = text.indexOf("\n");
    const settle = waiting.get(text.slice(0, cut));
    if (!settle) return;
    waiting.delete(text.slice(0, cut));
    settle(text.slice(cut + 1));
  });
  const invoke = (command, args) =>
    new Promise((resolve, reject) => {
      const id = String(++next);
      const request = JSON.stringify({ command: String(command), args: args === undefined ? {} : args });
      waiting.set(id, (text) => {
        let reply;
        try {
          reply = JSON.parse(text);
        } catch {
          reject(new Error("malformed reply from the host"));
          return;
        }
        if (reply.ok) resolve(reply.result);
        else reject(new Error(reply.error));
      });
      const detail = id + "\n" + request;
      if (doc.dispatchEvent(new CustomEvent("stillwren:request", { detail, cancelable: true }))) {
        waiting.delete(id);
        reject(new Error("the host channel is not available"));
      }
    });
  Object.defineProperty(window, "stillwrenHost", {
    value: Object.freeze({ invoke }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();)JS";

// Messages up to this length are read in place: that takes well under a millisecond.
constexpr std::size_t kReadInPlaceBytes = 64u << 10;

std::string replace_all(std::string text, std::string_view token, const std::string& value) {
  for (auto at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size()))
    text.replace(at, token.size(), value);
  return text;
}

std::string channel_script() {
  std::string script = replace_all(kChannelScript, "MAX_MESSAGE_BYTES", std::to_string(kMaxMessageBytes));
  // The reply's wire text, as a JavaScript string literal.
  const Json wire = Reply::failure(message_too_large_error()).to_wire();
  return replace_all(std::move(script), "TOO_LARGE_REPLY", wire.dump());
}

// The bridge of one web view.
struct Channel {
  const Router* router;
  // Requests handed to the reading thread and not yet dispatched (UI thread only). While there
  // are any, later ones queue behind them, so commands still run in the order they were sent.
  unsigned queued = 0;
};

// One request read off the UI thread.
struct QueuedRequest {
  std::shared_ptr<Channel> channel;
  Caller caller;
  std::unique_ptr<char, Unreffer<g_free>> text;  // the posted text: address, newline, message
  std::string_view message;                      // inside `text`
  ParsedRequest parsed;
  ReplyFn reply;
};

gboolean dispatch_queued(gpointer data) {
  auto* request = static_cast<QueuedRequest*>(data);
  --request->channel->queued;
  request->channel->router->dispatch(request->caller, std::move(request->parsed), std::move(request->reply));
  return G_SOURCE_REMOVE;
}

void read_queued(gpointer data, gpointer) {
  auto* request = static_cast<QueuedRequest*>(data);
  request->parsed = Router::parse(request->message);
  request->message = {};
  request->text.reset();
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, &dispatch_queued, request,
                             [](gpointer p) { delete static_cast<QueuedRequest*>(p); });
}

// One thread, so requests are read in turn; it lives as long as the process.
GThreadPool* reading_thread() {
  static GThreadPool* pool = g_thread_pool_new(&read_queued, nullptr, 1, FALSE, nullptr);
  return pool;
}

// A reply travelling back to the page; delivered on the UI thread.
struct PendingReply {
  std::unique_ptr<WebKitScriptMessageReply, Unreffer<webkit_script_message_reply_unref>> reply;
  ObjectHolder<JSCContext> context;
  std::string wire;
};

gboolean deliver_reply(gpointer data) {
  auto* pending = static_cast<PendingReply*>(data);
  g_autoptr(JSCValue) value = jsc_value_new_string(pending->context.get(), pending->wire.c_str());
  webkit_script_message_reply_return_value(pending->reply.get(), value);
  return G_SOURCE_REMOVE;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  const auto& channel = *static_cast<std::shared_ptr<Channel>*>(data);
  auto* pending = new PendingReply{
      decltype(PendingReply::reply)(webkit_script_message_reply_ref(reply)),
      hold_ref(jsc_value_get_context(value)), {}};
  ReplyFn send = [pending](Reply r) {
    pending->wire = r.to_wire();
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, &deliver_reply, pending,
                               [](gpointer p) { delete static_cast<PendingReply*>(p); });
  };
  if (!jsc_value_is_string(value)) {
    send(Reply::failure("malformed request: expected JSON text"));
    return TRUE;
  }
  std::unique_ptr<char, Unreffer<g_free>> text(jsc_value_to_string(value));
  std::string_view posted = text ? text.get() : "";
  const auto cut = posted.find('\n');
  if (cut == std::string_view::npos) {
    send(Reply::failure("malformed request: no caller address"));
    return TRUE;
  }
  Caller caller{kMainWindowLabel, std::string(posted.substr(0, cut))};
  const std::string_view message = posted.substr(cut + 1);
  if (channel->queued == 0 && message.size() <= kReadInPlaceBytes) {
    channel->router->handle(caller, message, std::move(send));
    return TRUE;
  }
  ++channel->queued;
  g_thread_pool_push(reading_thread(),
                     new QueuedRequest{channel, std::move(caller), std::move(text), message, {}, std::move(send)},
                     nullptr);
  return TRUE;
}

}  // namespace

WebKitUserContentManager* create_script_bridge(const Router& router) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_autoptr(WebKitUserScript) channel = webkit_user_script_new_for_world(
      channel_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, nullptr, nullptr);
  g_autoptr(WebKitUserScript) invoke = webkit_user_script_new(
      kInvokeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, channel);
  webkit_user_content_manager_add_script(content, invoke);
  // Requests still being read hold the channel; the view holds it through its content manager.
  auto* bridge = new std::shared_ptr<Channel>(std::make_shared<Channel>(Channel{&router}));
  g_object_set_data_full(G_OBJECT(content), "stillwren-channel", bridge,
                         [](gpointer p) { delete static_cast<std::shared_ptr<Channel>*>(p); });
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + kHandler).c_str(),
                   G_CALLBACK(&on_message), bridge);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandler, kWorld);
  return content;
}

}  // namespace stillwren::gtk
