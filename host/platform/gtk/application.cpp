// The GtkApplication that holds the windows. It is single-instance on the session bus: a
// second start of the program raises the running copy's window and ends. Where the bus does not
// reach (none, or another session's), the journal's lock file keeps a second copy out: it
// explains itself in a dialog and ends with status 1.
#include <libnotify/notify.h>

#include <stdexcept>

#include "platform/gtk/holder.h"
#include "platform/gtk/parts.h"
#include "services/services.h"

namespace stillwren {

namespace {

// run keeps the options and pointers to the assets and router for the startup and activate
// handlers. g_application_run blocks until the program ends, so both pointers stay valid for as
// long as they are used.
class GtkPlatform final : public Platform {
 public:
  explicit GtkPlatform(std::string program) : program_(std::move(program)) {}

  int run(const HostOptions& options, const AssetTable& assets, const Router& router) override {
    options_ = options;
    assets_ = &assets;
    router_ = &router;
    // Without single-instance mode the application is non-unique, so every start runs its own
    // application and window.
    app_.reset(gtk_application_new(
        kIdentifier, options.single_instance ? G_APPLICATION_DEFAULT_FLAGS : G_APPLICATION_NON_UNIQUE));
    // GApplication emits startup only in the primary instance and before activate. Only that copy
    // therefore runs on_primary_start and takes the journal's lock.
    g_signal_connect_swapped(app_.get(), "startup",
                             G_CALLBACK(+[](GtkPlatform* self) { self->on_startup(); }), this);
    g_signal_connect_swapped(app_.get(), "activate",
                             G_CALLBACK(+[](GtkPlatform* self) { self->on_activate(); }), this);
    // Our options are parsed already; the application sees only the program name.
    char* args[] = {program_.data(), nullptr};
    const int status = g_application_run(G_APPLICATION(app_.get()), 1, args);
    // A refusal ends the program with status 1 whatever the application's own status was.
    return refusal_.empty() ? status : 1;
  }

  Status notify(const std::string& title, const std::string& body) override {
    return gtk::show_notification(title, body);
  }

  void save_dialog(const SaveDialogOptions& options,
                   std::function<void(std::optional<std::string>)> done) override {
    // Dialogs are parented on the main window, and find answers null when no such window is open.
    gtk::show_save_dialog(windows_.find(kMainWindowLabel), options, std::move(done));
  }

  void open_dialog(const SaveDialogOptions& options,
                   std::function<void(std::optional<std::string>)> done) override {
    gtk::show_open_dialog(windows_.find(kMainWindowLabel), options, std::move(done));
  }

  void print_to_pdf(const std::string& path, std::function<void(Status)> done) override {
    gtk::print_to_pdf(windows_.find(kMainWindowLabel), path, std::move(done));
  }

  void print_dialog(std::function<void(Status)> done) override {
    gtk::print_with_dialog(windows_.find(kMainWindowLabel), std::move(done));
  }

  bool has_window(const std::string& label) override { return windows_.find(label) != nullptr; }

  Status focus_window(const std::string& label) override {
    GtkWindow* window = windows_.find(label);
    if (!window) return Error(Code::window_failed, "no window labelled " + label);
    gtk_window_present(window);
    return {};
  }

  Status create_external_window(const std::string& label, const std::string& url, const std::string& title,
                                int width, int height) override {
    // Labels are unique: a second window under the same label is refused.
    if (windows_.find(label))
      return Error(Code::window_failed, "a window labelled " + label + " already exists");
    // create_external_window receives the stored options, which carry the data folder for the
    // account window's separate storage.
    windows_.track(label, gtk::create_external_window(app_.get(), options_, url, title, width, height));
    return {};
  }

  Json window_state(const std::string& label) override {
    GtkWindow* window = windows_.find(label);
    // An unknown label yields a JSON null rather than an error.
    if (!window) return nullptr;
    int w = 0, h = 0;
    gtk_window_get_size(window, &w, &h);
    const char* title = gtk_window_get_title(window);
    return Json{{"width", w},
                {"height", h},
                {"title", title ? title : ""},
                {"maximized", static_cast<bool>(gtk_window_is_maximized(window))}};
  }

  Status toggle_maximize(const std::string& label) override {
    GtkWindow* window = windows_.find(label);
    if (!window) return Error(Code::window_failed, "no window labelled " + label);
    if (gtk_window_is_maximized(window))
      gtk_window_unmaximize(window);
    else
      gtk_window_maximize(window);
    return {};
  }

 private:
  // The page icon doubles as the window icon, so it shows even when nothing is installed.
  void on_startup() {
    // An empty answer means go ahead; any other text is the refusal that activate will show.
    if (options_.on_primary_start) refusal_ = options_.on_primary_start();
    AssetResponse icon = assets_->serve("/icons/192x192.png");
    // Without the icon asset the toolkit's default icon stays.
    if (icon.status != 200) return;
    gtk::ObjectHolder<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
    // Both writing the bytes and closing the loader must succeed before the image is taken.
    if (gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(icon.body.data()),
                                icon.body.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader.get(), nullptr)) {
      if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get())) gtk_window_set_default_icon(pixbuf);
    }
  }

  // The first start opens the main window; a later start (another launch) raises it.
  void on_activate() {
    // Once refused, this copy opens no main window, even on later activations.
    if (!refusal_.empty()) {
      show_refusal();
      return;
    }
    // A later launch's activation reaches the primary copy, which only raises its existing window.
    if (GtkWindow* main = windows_.find(kMainWindowLabel)) {
      gtk_window_present(main);
      return;
    }
    // The web context is made once and reused if the main window is opened again after being
    // closed.
    if (!context_) context_ = gtk::create_app_context(options_, *assets_);
    GtkWindow* main = gtk::create_main_window(app_.get(), context_.get(), options_, *router_);
    windows_.track(kMainWindowLabel, main);
    gtk_window_present(main);
  }

  // The application lives while the dialog is open; closing it ends the program.
  void show_refusal() {
    // Repeated activations show the dialog only once.
    if (refusal_shown_) return;
    refusal_shown_ = true;
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_CLOSE, "%s", kRefusalTitle);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", refusal_.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), kRefusalTitle);
    // Tying the dialog to the application keeps the program running while the dialog is open.
    gtk_window_set_application(GTK_WINDOW(dialog), app_.get());
    // Any response, whether the Close button or closing the window, destroys the dialog. It is the
    // application's only window, so the program then ends.
    g_signal_connect(dialog, "response", G_CALLBACK(&gtk_widget_destroy), nullptr);
    gtk_window_present(GTK_WINDOW(dialog));
  }

  static constexpr const char* kRefusalTitle = "stillwren jest już otwarty";

  std::string program_;
  std::string refusal_;
  bool refusal_shown_ = false;
  HostOptions options_;
  const AssetTable* assets_ = nullptr;
  const Router* router_ = nullptr;
  gtk::ObjectHolder<GtkApplication> app_;
  gtk::ObjectHolder<WebKitWebContext> context_;
  gtk::Windows windows_;
};

}  // namespace

// The program and application names are set before gtk_init_check, which removes the toolkit's own
// options from argc and argv. The name passed on is argv[0] after that call, or the product name
// when no arguments remain.
std::unique_ptr<Platform> make_platform(int& argc, char**& argv) {
  g_set_prgname(kIdentifier);
  g_set_application_name(kProductName);
  if (!gtk_init_check(&argc, &argv)) throw std::runtime_error("cannot open the display");
  notify_init(kProductName);
  return std::make_unique<GtkPlatform>(argc > 0 ? argv[0] : kProductName);
}

}  // namespace stillwren
