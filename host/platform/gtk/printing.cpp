// The main view's page printed by WebKit: straight to a PDF file through GTK's file printer,
// or through the system print dialog. Either way the page's print style sheet lays it out.
#include <utility>

#include "platform/gtk/parts.h"

namespace stillwren::gtk {

namespace {

using Done = std::function<void(Status)>;

// Owned by the operation's signal connections: "failed" (when it comes) precedes "finished".
struct Printing {
  Done done;
  std::optional<Error> error;
};

WebKitWebView* view_of(GtkWindow* window) {
  GtkWidget* child = window ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
  return child && WEBKIT_IS_WEB_VIEW(child) ? WEBKIT_WEB_VIEW(child) : nullptr;
}

ObjectHolder<GtkPageSetup> a4_setup() {
  ObjectHolder<GtkPageSetup> setup(gtk_page_setup_new());
  GtkPaperSize* a4 = gtk_paper_size_new(GTK_PAPER_NAME_A4);
  gtk_page_setup_set_paper_size_and_default_margins(setup.get(), a4);
  gtk_paper_size_free(a4);
  gtk_page_setup_set_orientation(setup.get(), GTK_PAGE_ORIENTATION_PORTRAIT);
  return setup;
}

void on_failed(WebKitPrintOperation*, GError* error, gpointer data) {
  static_cast<Printing*>(data)->error = Error(
      Code::write_failed, std::string("printing failed: ") + (error ? error->message : "unknown error"));
}

// The operation is let go here, its last signal; the state goes with the connection.
void on_finished(WebKitPrintOperation* operation, gpointer data) {
  auto* printing = static_cast<Printing*>(data);
  Done done = std::exchange(printing->done, nullptr);
  Status status = printing->error ? Status(*printing->error) : Status();
  g_object_unref(operation);
  if (done) done(std::move(status));
}

WebKitPrintOperation* start_operation(WebKitWebView* view, Done done) {
  WebKitPrintOperation* operation = webkit_print_operation_new(view);
  auto* printing = new Printing{std::move(done), std::nullopt};
  g_signal_connect(operation, "failed", G_CALLBACK(&on_failed), printing);
  g_signal_connect_data(
      operation, "finished", G_CALLBACK(&on_finished), printing,
      [](gpointer data, GClosure*) { delete static_cast<Printing*>(data); }, GConnectFlags{});
  return operation;
}

}  // namespace

void print_to_pdf(GtkWindow* window, const std::string& path, Done done) {
  WebKitWebView* view = view_of(window);
  if (!view) {
    done(Error(Code::write_failed, "printing failed: no main window"));
    return;
  }
  g_autoptr(GError) error = nullptr;
  g_autofree char* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (!uri) {
    done(Error(Code::write_failed, std::string("printing failed: ") + error->message));
    return;
  }
  ObjectHolder<GtkPrintSettings> settings(gtk_print_settings_new());
  // GTK's own file printer: no print system, no dialog.
  gtk_print_settings_set_printer(settings.get(), "Print to File");
  gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  ObjectHolder<GtkPageSetup> setup = a4_setup();
  WebKitPrintOperation* operation = start_operation(view, std::move(done));
  webkit_print_operation_set_print_settings(operation, settings.get());
  webkit_print_operation_set_page_setup(operation, setup.get());
  webkit_print_operation_print(operation);
}

void print_with_dialog(GtkWindow* window, Done done) {
  WebKitWebView* view = view_of(window);
  if (!view) {
    done(Error(Code::window_failed, "printing failed: no main window"));
    return;
  }
  struct DialogRequest {
    WebKitPrintOperation* operation;
    GtkWindow* window;
    Done done;
  };
  ObjectHolder<GtkPageSetup> setup = a4_setup();
  WebKitPrintOperation* operation = webkit_print_operation_new(view);
  webkit_print_operation_set_page_setup(operation, setup.get());
  // A chosen printer prints after the dialog has closed; the operation lives until then.
  g_signal_connect(operation, "finished", G_CALLBACK(&g_object_unref), nullptr);
  // The dialog runs its own loop until it closes: not inside the bridge's signal handler.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        auto* request = static_cast<DialogRequest*>(data);
        if (webkit_print_operation_run_dialog(request->operation, request->window) ==
            WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL)
          g_object_unref(request->operation);
        Done answer = std::exchange(request->done, nullptr);
        answer(Status());
        return G_SOURCE_REMOVE;
      },
      new DialogRequest{operation, window, std::move(done)},
      [](gpointer data) { delete static_cast<DialogRequest*>(data); });
}

}  // namespace stillwren::gtk
