// The page's channel to the host, and the frame check.
//
// The message handler lives only in a private script world, and the one script of that world
// runs only in the top frame: no child frame (about:blank, srcdoc, sandboxed) has a handler to
// post to. The page's own world gets invoke(), which hands requests to the private world as
// DOM events on the top document; a frame that cannot reach that document (another or an
// opaque origin) cannot reach the host. The private script adds the frame's own address, read
// from its untouched DOM, so the router judges the frame that asked, not the view.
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
  const auto* router = static_cast<const Router*>(data);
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
  g_autofree char* text = jsc_value_to_string(value);
  std::string_view posted = text ? text : "";
  const auto cut = posted.find('\n');
  if (cut == std::string_view::npos) {
    send(Reply::failure("malformed request: no caller address"));
    return TRUE;
  }
  Caller caller{kMainWindowLabel, std::string(posted.substr(0, cut))};
  router->handle(caller, posted.substr(cut + 1), std::move(send));
  return TRUE;
}

}  // namespace

WebKitUserContentManager* create_script_bridge(const Router& router) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_autoptr(WebKitUserScript) channel = webkit_user_script_new_for_world(
      kChannelScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, nullptr, nullptr);
  g_autoptr(WebKitUserScript) invoke = webkit_user_script_new(
      kInvokeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, channel);
  webkit_user_content_manager_add_script(content, invoke);
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + kHandler).c_str(),
                   G_CALLBACK(&on_message), const_cast<Router*>(&router));
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandler, kWorld);
  return content;
}

}  // namespace stillwren::gtk
