/*
 * Maps labels to windows and drops a label when its window is destroyed, so find() then gives
 * nullptr rather than a freed window.
 */
#include "platform/gtk/parts.h"

namespace stillwren::gtk {

namespace {

struct Entry {
  std::map<std::string, GtkWindow*>* list;
  std::string label;
};

}  // namespace

void Windows::track(const std::string& label, GtkWindow* window) {
  windows_[label] = window;
  // Each Entry points at this map, so this object must outlive every window it tracks.
  g_signal_connect_data(
      window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
        auto* entry = static_cast<Entry*>(data);
        entry->list->erase(entry->label);
      }),
      new Entry{&windows_, label}, [](gpointer data, GClosure*) { delete static_cast<Entry*>(data); },
      GConnectFlags{});
}

GtkWindow* Windows::find(const std::string& label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

}  // namespace stillwren::gtk
