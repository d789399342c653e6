// GTK 3 + WebKitGTK 4.1 implementation of the platform layer.
#include <gtk/gtk.h>
#include <libnotify/notify.h>
#include <webkit2/webkit2.h>

#include <map>
#include <stdexcept>
#include <string>

#include "platform/gtk/bridge_script.h"
#include "platform/platform.h"
#include "services/services.h"

namespace stillwren {
namespace {

// Default size of the main window in pixels; the user can resize it down to the minimum below.
constexpr int kMainWidth = 1080;
constexpr int kMainHeight = 780;
// Applied as a size request on the web view rather than on the window, so the window cannot shrink
// below 380×560.
constexpr int kMinWidth = 380;
constexpr int kMinHeight = 560;

// A reply travelling back to the page; delivered on the UI thread.
struct PendingReply {
  // A reference taken in on_script_message and released in free_reply, so the reply outlives the
  // signal handler that received it.
  WebKitScriptMessageReply* reply;
  // A referenced context of the incoming message; the reply string is built in it.
  JSCContext* context;
  // Filled in by the send callback just before delivery is scheduled.
  std::string wire;
};

// Runs on the default main context: it wraps the wire text in a JavaScript string, which resolves
// the page's postMessage promise that the bridge script then parses as JSON. Returning
// G_SOURCE_REMOVE makes it run once, after which free_reply runs.
gboolean deliver_reply(gpointer data) {
  auto* pending = static_cast<PendingReply*>(data);
  JSCValue* value = jsc_value_new_string(pending->context, pending->wire.c_str());
  webkit_script_message_reply_return_value(pending->reply, value);
  g_object_unref(value);
  return G_SOURCE_REMOVE;
}

// Destroy notify for deliver_reply's source: drops both references taken in on_script_message and
// deletes the struct, so a PendingReply is unusable once it has been delivered.
void free_reply(gpointer data) {
  auto* pending = static_cast<PendingReply*>(data);
  webkit_script_message_reply_unref(pending->reply);
  g_object_unref(pending->context);
  delete pending;
}

// Keeps non-owning pointers to the assets and router for the life of the main loop, and a
// label-to-window map that the destroy handlers installed by track_window keep current.
class GtkPlatform final : public Platform {
 public:
  // The asset table and router are stored by address and used by the scheme and message handlers,
  // so they must outlive gtk_main. The default icon is set before the window exists so it picks it
  // up; gtk_main returns when the last tracked window is destroyed, and the result is always 0.
  int run(const HostOptions& options, const AssetTable& assets, const Router& router) override {
    options_ = options;
    assets_ = &assets;
    router_ = &router;
    set_window_icon();
    create_main_window();
    gtk_main();
    return 0;
  }

  // Returns an empty string when the notification was shown, otherwise the error message, or a
  // fixed text when libnotify gave no GError.
  std::string notify(const std::string& title, const std::string& body) override {
    NotifyNotification* n =
        notify_notification_new(title.c_str(), body.empty() ? nullptr : body.c_str(), nullptr);
    notify_notification_set_app_name(n, kProductName);
    GError* error = nullptr;
    bool shown = notify_notification_show(n, &error);
    g_object_unref(n);
    if (shown) return {};
    std::string text = error ? error->message : "cannot show the notification";
    g_clear_error(&error);
    return text;
  }

  // Returns at once; done is called later from the response handler, with the chosen path on
  // accept and nullopt for any other response. Built-in title and button labels are used when no
  // title is given.
  void save_dialog(const SaveDialogOptions& options,
                   std::function<void(std::optional<std::string>)> done) override {
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        options.title.empty() ? "Zapisz plik" : options.title.c_str(), main_window(),
        GTK_FILE_CHOOSER_ACTION_SAVE, "_Anuluj", GTK_RESPONSE_CANCEL, "_Zapisz",
        GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    if (!options.default_name.empty())
      gtk_file_chooser_set_current_name(chooser, options.default_name.c_str());
    for (const auto& f : options.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (const auto& ext : f.extensions) {
        // Each extension becomes a lower and an upper case pattern, e.g. "Pdf" gives "*.pdf" and
        // "*.PDF".
        std::string lower = "*.", upper = "*.";
        for (char c : ext) {
          lower += static_cast<char>(g_ascii_tolower(c));
          upper += static_cast<char>(g_ascii_toupper(c));
        }
        gtk_file_filter_add_pattern(filter, lower.c_str());
        // For an extension without letters, e.g. "7", both patterns are equal and only one is
        // added.
        if (upper != lower) gtk_file_filter_add_pattern(filter, upper.c_str());
      }
      gtk_file_chooser_add_filter(chooser, filter);
    }
    // Moved to the heap because the C signal handler receives only a pointer; the handler deletes
    // it after calling it.
    auto* callback = new std::function<void(std::optional<std::string>)>(std::move(done));
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer data) {
                       auto* cb = static_cast<std::function<void(std::optional<std::string>)>*>(data);
                       std::optional<std::string> path;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         // The filename is read before the dialog is destroyed; a null result
                         // leaves path empty even on accept.
                         if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                           path = name;
                           g_free(name);
                         }
                       }
                       // The dialog is gone before done runs, so the handler cannot fire again and
                       // cb is deleted only once.
                       gtk_widget_destroy(GTK_WIDGET(d));
                       (*cb)(path);
                       delete cb;
                     }),
                     callback);
    // Modal over the main window; when main_window() returns null the dialog has no parent.
    gtk_window_present(GTK_WINDOW(dialog));
  }

  bool has_window(const std::string& label) override { return windows_.count(label) > 0; }

  // Empty string on success, otherwise a message naming the unknown label.
  std::string focus_window(const std::string& label) override {
    auto it = windows_.find(label);
    if (it == windows_.end()) return "no window labelled " + label;
    gtk_window_present(it->second);
    return {};
  }

  std::string create_external_window(const std::string& label, const std::string& url,
                                     const std::string& title, int width, int height) override {
    // Labels are unique: a duplicate is refused before any WebKit object is created.
    if (windows_.count(label)) return "a window labelled " + label + " already exists";
    // Its own context and storage: the account site never shares the journal's origin data.
    auto base = options_.data_dir / "account-webview";
    // Data and cache sit in "data" and "cache" under data_dir/account-webview, apart from the main
    // view's "webview" directory.
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", (base / "data").c_str(), "base-cache-directory",
        (base / "cache").c_str(), nullptr);
    WebKitWebContext* context =
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, nullptr));
    // The context keeps its own reference through the property, so the local one is dropped;
    // likewise the view keeps the context below.
    g_object_unref(data);
    GtkWidget* view = webkit_web_view_new_with_context(context);
    g_object_unref(context);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    gtk_container_add(GTK_CONTAINER(window), view);
    // Tracked before loading so has_window and focus_window see it at once; its destruction
    // removes the entry and may end the main loop.
    track_window(label, GTK_WINDOW(window));
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
    gtk_widget_show_all(window);
    return {};
  }

  // Null for an unknown label; otherwise the current size, the title (empty when none is set) and
  // whether it is maximized.
  Json window_state(const std::string& label) override {
    auto it = windows_.find(label);
    if (it == windows_.end()) return nullptr;
    int w = 0, h = 0;
    gtk_window_get_size(it->second, &w, &h);
    const char* title = gtk_window_get_title(it->second);
    return Json{{"width", w},
                {"height", h},
                {"title", title ? title : ""},
                {"maximized", static_cast<bool>(gtk_window_is_maximized(it->second))}};
  }

  std::string toggle_maximize(const std::string& label) override {
    auto it = windows_.find(label);
    if (it == windows_.end()) return "no window labelled " + label;
    if (gtk_window_is_maximized(it->second))
      gtk_window_unmaximize(it->second);
    else
      gtk_window_maximize(it->second);
    return {};
  }

 private:
  // Null before create_main_window tracks the window and after it is destroyed.
  GtkWindow* main_window() {
    auto it = windows_.find(kMainWindowLabel);
    return it == windows_.end() ? nullptr : it->second;
  }

  // A heap copy of the label is attached to the window so the destroy handler knows which map
  // entry to erase; GLib deletes the copy when the object data is released.
  void track_window(const std::string& label, GtkWindow* window) {
    windows_[label] = window;
    auto* key = new std::string(label);
    g_object_set_data_full(G_OBJECT(window), "stillwren-label", key,
                           [](gpointer p) { delete static_cast<std::string*>(p); });
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer self) {
                       auto* platform = static_cast<GtkPlatform*>(self);
                       auto* name = static_cast<std::string*>(g_object_get_data(G_OBJECT(w), "stillwren-label"));
                       // When this erase empties the map, the quit below ends gtk_main and so run
                       // returns.
                       if (name) platform->windows_.erase(*name);
                       // The process ends with its last window.
                       if (platform->windows_.empty()) gtk_main_quit();
                     }),
                     this);
  }

  // The page icon doubles as the window icon.
  void set_window_icon() {
    // Served from the same asset table as the page; any status but 200 leaves the default icon
    // unset.
    AssetResponse icon = assets_->serve("/icons/192x192.png");
    if (icon.status != 200) return;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    // The whole body is written in one call and the loader closed; the pixbuf is used only if both
    // succeed. The loader owns the pixbuf, so it is released only after the icon has been set.
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(icon.body.data()),
                                icon.body.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_default_icon(pixbuf);
    }
    g_object_unref(loader);
  }

  std::string app_uri(const char* path) const {
    return options_.app_scheme + "://" + options_.app_host + path;
  }

  // Order matters: the scheme handler and the bridge are set up on the context and content manager
  // before the view is built on them, and the window is tracked before the start page loads.
  void create_main_window() {
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", (options_.data_dir / "webview" / "data").c_str(),
        "base-cache-directory", (options_.data_dir / "webview" / "cache").c_str(), nullptr);
    context_ = WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, nullptr));
    g_object_unref(data);

    // Every request under the app scheme goes to serve_asset with this object as user data.
    webkit_web_context_register_uri_scheme(context_, options_.app_scheme.c_str(), &serve_asset,
                                           this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    // Pages under the app scheme count as a secure origin and may take part in CORS requests.
    webkit_security_manager_register_uri_scheme_as_secure(security, options_.app_scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                                options_.app_scheme.c_str());

    if (options_.automation) {
      webkit_web_context_set_automation_allowed(context_, TRUE);
      g_signal_connect(context_, "automation-started", G_CALLBACK(&on_automation_started), this);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Injected at document start into the top frame only, so stillwrenHost exists before page
    // scripts run and frames inside the page never get it.
    WebKitUserScript* script = webkit_user_script_new(
        gtk::kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    // The "::stillwren" detail limits the handler to the channel the bridge script posts to,
    // window.webkit.messageHandlers.stillwren.
    g_signal_connect(content, "script-message-with-reply-received::stillwren",
                     G_CALLBACK(&on_script_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "stillwren",
                                                                           nullptr);

    main_view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                              "user-content-manager", content,
                                              "is-controlled-by-automation",
                                              options_.automation ? TRUE : FALSE, nullptr));
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(main_view_);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    // Developer tools are on whenever STILLWREN_DEVTOOLS is set, whatever its value.
    webkit_settings_set_enable_developer_extras(settings, g_getenv("STILLWREN_DEVTOOLS") != nullptr);
    g_signal_connect(main_view_, "decide-policy", G_CALLBACK(&on_decide_policy), this);
    // When the web process ends, for any reason, the view reloads its current page in a new one.
    g_signal_connect(main_view_, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
                       webkit_web_view_reload(view);
                     }),
                     nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // The page (or an automation session ending) asked to close its view: close the window.
    g_signal_connect(main_view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer w) {
                       gtk_widget_destroy(GTK_WIDGET(w));
                     }),
                     window);
    gtk_window_set_title(GTK_WINDOW(window), kProductName);
    gtk_window_set_default_size(GTK_WINDOW(window), kMainWidth, kMainHeight);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_widget_set_size_request(GTK_WIDGET(main_view_), kMinWidth, kMinHeight);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(main_view_));
    track_window(kMainWindowLabel, GTK_WINDOW(window));
    webkit_web_view_load_uri(main_view_, app_uri("/index.html").c_str());
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
  }

  // Answers each app-scheme request synchronously from the asset table. g_bytes_new copies the
  // body, so the stream stays valid after asset is gone; the length passed is that byte count.
  static void serve_asset(WebKitURISchemeRequest* request, gpointer self) {
    auto* platform = static_cast<GtkPlatform*>(self);
    AssetResponse asset = platform->assets_->serve(webkit_uri_scheme_request_get_path(request));
    gsize size = asset.body.size();
    GBytes* bytes = g_bytes_new(asset.body.data(), size);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    g_object_unref(stream);
    // A null reason phrase leaves WebKit to pick the one for the status.
    webkit_uri_scheme_response_set_status(response, asset.status, nullptr);
    webkit_uri_scheme_response_set_content_type(response, asset.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : asset.headers)
      soup_message_headers_append(headers, name.c_str(), value.c_str());
    soup_message_headers_append(headers, "Content-Type", asset.content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
  }

  // Every message gets one reply through send: a non-string value fails at once, text goes to the
  // router with send. Returning TRUE tells WebKit the reply is handled here, even when it comes
  // later.
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self) {
    auto* platform = static_cast<GtkPlatform*>(self);
    auto* pending = new PendingReply{webkit_script_message_reply_ref(reply),
                                     JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))), {}};
    // Must be called exactly once: it hands pending to the main context, and free_reply deletes it
    // after delivery. From the main thread the delivery runs immediately, from another thread it
    // is queued.
    ReplyFn send = [pending](Reply r) {
      pending->wire = r.to_wire();
      g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, &deliver_reply, pending, &free_reply);
    };
    const char* uri = webkit_web_view_get_uri(platform->main_view_);
    // Every request is attributed to the main window and the view's current URI, or an empty
    // string when the view has none.
    Caller caller{kMainWindowLabel, uri ? uri : ""};
    if (!jsc_value_is_string(value)) {
      send(Reply::failure("malformed request: expected JSON text"));
      return TRUE;
    }
    char* text = jsc_value_to_string(value);
    std::string message = text ? text : "";
    g_free(text);
    platform->router_->handle(caller, message, std::move(send));
    return TRUE;
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self) {
    auto* platform = static_cast<GtkPlatform*>(self);
    // Response decisions keep WebKit's default handling.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string target = uri ? uri : "";
    // Only navigation actions to the app origin are allowed; new-window requests are refused even
    // for the app origin.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        platform->router_->is_app_origin(target)) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    // Everything else stays out of the window; a link the user followed opens in the browser.
    webkit_policy_decision_ignore(decision);
    // Refused targets open in the default application only when the user started them and they are
    // http, https or mailto; anything else is dropped, as are launch errors.
    if (webkit_navigation_action_is_user_gesture(action) &&
        (g_str_has_prefix(target.c_str(), "https://") || g_str_has_prefix(target.c_str(), "http://") ||
         g_str_has_prefix(target.c_str(), "mailto:"))) {
      g_app_info_launch_default_for_uri(target.c_str(), nullptr, nullptr);
    }
    return TRUE;
  }

  // Gives the WebDriver session the product name and a fixed version, and answers its
  // create-web-view requests with the existing main view rather than a new one.
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, kProductName);
    webkit_application_info_set_version(info, 0, 2, 1);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer p) -> WebKitWebView* {
                       return static_cast<GtkPlatform*>(p)->main_view_;
                     }),
                     self);
  }

  // Copied in run; assets_ and router_ are set there and point to objects owned by the caller.
  HostOptions options_;
  const AssetTable* assets_ = nullptr;
  const Router* router_ = nullptr;
  // Created in create_main_window and never released here; the main view and its scheme handler
  // use it.
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* main_view_ = nullptr;
  // Only tracked windows; track_window adds them and their destroy handlers remove them.
  std::map<std::string, GtkWindow*> windows_;
};

}  // namespace

// Must run before any other GTK use: the program name is set before GTK initialises, GTK may
// remove its own options from argc and argv, and libnotify is initialised before notify is called.
// Throws when no display can be opened.
std::unique_ptr<Platform> make_platform(int& argc, char**& argv) {
  g_set_prgname(kIdentifier);
  g_set_application_name(kProductName);
  if (!gtk_init_check(&argc, &argv)) throw std::runtime_error("cannot open the display");
  notify_init(kProductName);
  return std::make_unique<GtkPlatform>();
}

}  // namespace stillwren
