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
// The scripts and the form of a message are plain text in core/bridge/channel.h; this file
// installs them and carries the texts.
//
// Every request is bounded: the private script refuses one longer than kMaxMessageBytes before
// it leaves the web process, and the router checks again before reading. A long message is
// read on a worker thread and only its command comes back to the UI thread, in the order the
// page sent it.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/channel.h"
#include "platform/gtk/holder.h"
#include "platform/gtk/parts.h"

namespace stillwren::gtk {

namespace {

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
  Result<Request> parsed = Error();
  ReplyFn reply;
};

void delete_queued(gpointer data) { delete static_cast<QueuedRequest*>(data); }

gboolean dispatch_queued(gpointer data) {
  auto* request = static_cast<QueuedRequest*>(data);
  --request->channel->queued;
  request->channel->router->dispatch(request->caller, std::move(request->parsed), std::move(request->reply));
  return G_SOURCE_REMOVE;
}

// Takes the request over from the pool; the UI thread's source owns it from here.
void read_queued(gpointer data, gpointer) {
  auto* request = static_cast<QueuedRequest*>(data);
  request->parsed = Router::parse(request->message);
  request->message = {};
  request->text.reset();
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, &dispatch_queued, request, &delete_queued);
}

// One thread, so requests are read in turn; it lives as long as the process.
GThreadPool* reading_thread() {
  static GThreadPool* pool = g_thread_pool_new_full(&read_queued, nullptr, &delete_queued, 1, FALSE, nullptr);
  return pool;
}

// Runs a task on the UI thread (at once when already there); the task is dropped there too.
void post_to_ui(std::function<void()> task) {
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)),
      [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

// The message's own reply object, which the page's invoke() waits on.
class ScriptReply final : public ReplyTarget {
 public:
  ScriptReply(WebKitScriptMessageReply* reply, JSCValue* value)
      : reply_(webkit_script_message_reply_ref(reply)), context_(hold_ref(jsc_value_get_context(value))) {}

  void deliver(const std::string& wire) override {
    g_autoptr(JSCValue) value = jsc_value_new_string(context_.get(), wire.c_str());
    webkit_script_message_reply_return_value(reply_.get(), value);
  }

 private:
  std::unique_ptr<WebKitScriptMessageReply, Unreffer<webkit_script_message_reply_unref>> reply_;
  ObjectHolder<JSCContext> context_;
};

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  const auto& channel = *static_cast<std::shared_ptr<Channel>*>(data);
  ReplyFn send = reply_through(std::make_unique<ScriptReply>(reply, value), &post_to_ui);
  if (!jsc_value_is_string(value)) {
    send(Reply::failure(not_text_error()));
    return TRUE;
  }
  std::unique_ptr<char, Unreffer<g_free>> text(jsc_value_to_string(value));
  auto posted = read_posted(text ? text.get() : "");
  if (!posted) {
    send(Reply::failure(std::move(posted).error()));
    return TRUE;
  }
  Caller caller{kMainWindowLabel, std::string(posted->address)};
  if (channel->queued == 0 && posted->message.size() <= kReadInPlaceBytes) {
    channel->router->handle(caller, posted->message, std::move(send));
    return TRUE;
  }
  ++channel->queued;
  g_thread_pool_push(reading_thread(),
                     new QueuedRequest{channel, std::move(caller), std::move(text), posted->message, Error(),
                                       std::move(send)},
                     nullptr);
  return TRUE;
}

}  // namespace

ObjectHolder<WebKitUserContentManager> create_script_bridge(const Router& router) {
  ObjectHolder<WebKitUserContentManager> content(webkit_user_content_manager_new());
  g_autoptr(WebKitUserScript) channel = webkit_user_script_new_for_world(
      channel_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kChannelWorld, nullptr, nullptr);
  const std::string invoke_text(invoke_script());
  g_autoptr(WebKitUserScript) invoke =
      webkit_user_script_new(invoke_text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content.get(), channel);
  webkit_user_content_manager_add_script(content.get(), invoke);
  // Requests still being read hold the channel; the view holds it through its content manager.
  auto* bridge = new std::shared_ptr<Channel>(std::make_shared<Channel>(Channel{&router}));
  g_object_set_data_full(G_OBJECT(content.get()), "stillwren-channel", bridge,
                         [](gpointer p) { delete static_cast<std::shared_ptr<Channel>*>(p); });
  g_signal_connect(content.get(),
                   (std::string("script-message-with-reply-received::") + kChannelHandler).c_str(),
                   G_CALLBACK(&on_message), bridge);
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), kChannelHandler,
                                                                         kChannelWorld);
  return content;
}

}  // namespace stillwren::gtk
