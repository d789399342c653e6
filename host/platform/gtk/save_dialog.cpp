// The native save and open dialogs, opened in the user's documents folder, also for the page's
// file fields.
#include <utility>

#include "platform/gtk/parts.h"

namespace stillwren::gtk {

namespace {

using Done = std::function<void(std::optional<std::string>)>;

void add_filter(GtkFileChooser* chooser, const FileFilter& f) {
  GtkFileFilter* filter = gtk_file_filter_new();  // floating: the chooser sinks it
  gtk_file_filter_set_name(filter, f.name.c_str());
  for (const auto& ext : f.extensions) {
    g_autofree char* lower = g_ascii_strdown(ext.c_str(), -1);
    g_autofree char* upper = g_ascii_strup(ext.c_str(), -1);
    g_autofree char* lower_pattern = g_strconcat("*.", lower, nullptr);
    g_autofree char* upper_pattern = g_strconcat("*.", upper, nullptr);
    gtk_file_filter_add_pattern(filter, lower_pattern);
    if (g_strcmp0(lower, upper) != 0) gtk_file_filter_add_pattern(filter, upper_pattern);
  }
  gtk_file_chooser_add_filter(chooser, filter);
}

// Documents when the user has that folder, else home.
const char* start_folder() {
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  if (documents && g_file_test(documents, G_FILE_TEST_IS_DIR)) return documents;
  return g_get_home_dir();
}

// `data` is the Done the signal connection owns: destroying the dialog frees it, so the answer
// is taken out first. A dialog destroyed without an answer frees it all the same.
void on_response(GtkDialog* dialog, int response, gpointer data) {
  Done done = std::exchange(*static_cast<Done*>(data), nullptr);
  std::optional<std::string> path;
  if (response == GTK_RESPONSE_ACCEPT) {
    g_autofree char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (name) path = name;
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (done) done(std::move(path));
}

void answer_once(GtkWidget* dialog, Done done) {
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(&on_response), new Done(std::move(done)),
      [](gpointer data, GClosure*) { delete static_cast<Done*>(data); }, GConnectFlags{});
}

// What a page's file field asks for, in its accepted types, names the dialog. The import of a
// CSV file is the only field the page has; anything else gets a plain dialog.
SaveDialogOptions open_options_for(WebKitFileChooserRequest* request) {
  SaveDialogOptions options;
  const gchar* const* types = webkit_file_chooser_request_get_mime_types(request);
  for (; types && *types; ++types) {
    if (g_strcmp0(*types, "text/csv") == 0) {
      options.title = "Wybierz plik CSV do zaimportowania";
      options.filters.push_back({"Plik CSV", {"csv"}});
      return options;
    }
  }
  options.title = "Wybierz plik";
  return options;
}

gboolean on_run_file_chooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer) {
  auto* parent = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
  g_object_ref(request);
  show_open_dialog(parent, open_options_for(request), [request](std::optional<std::string> path) {
    if (path) {
      const gchar* files[] = {path->c_str(), nullptr};
      webkit_file_chooser_request_select_files(request, files);
    } else {
      webkit_file_chooser_request_cancel(request);
    }
    g_object_unref(request);
  });
  return TRUE;
}

}  // namespace

void choose_page_files(WebKitWebView* view) {
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(&on_run_file_chooser), nullptr);
}

void show_save_dialog(GtkWindow* parent, const SaveDialogOptions& options, Done done) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      options.title.empty() ? "Zapisz plik" : options.title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE,
      "_Anuluj", GTK_RESPONSE_CANCEL, "_Zapisz", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_file_chooser_set_current_folder(chooser, start_folder());
  if (!options.default_name.empty()) gtk_file_chooser_set_current_name(chooser, options.default_name.c_str());
  for (const auto& f : options.filters) add_filter(chooser, f);
  answer_once(dialog, std::move(done));
  gtk_window_present(GTK_WINDOW(dialog));
}

void show_open_dialog(GtkWindow* parent, const SaveDialogOptions& options, Done done) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      options.title.empty() ? "Otwórz plik" : options.title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_OPEN,
      "_Anuluj", GTK_RESPONSE_CANCEL, "_Otwórz", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_current_folder(chooser, start_folder());
  for (const auto& f : options.filters) add_filter(chooser, f);
  answer_once(dialog, std::move(done));
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace stillwren::gtk
