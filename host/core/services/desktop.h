#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bridge/reply.h"
#include "error/error.h"

namespace stillwren {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct SaveDialogOptions {
  std::string title;
  std::string default_name;
  std::vector<FileFilter> filters;
};

// What the platform layer does for the host services. Every call comes on the UI thread.
class Desktop {
 public:
  virtual ~Desktop() = default;

  // Fails with Code::notification_failed.
  virtual Status notify(const std::string& title, const std::string& body) = 0;
  // Calls `done` once, with the chosen path or nothing when the user cancelled.
  virtual void save_dialog(const SaveDialogOptions& options,
                           std::function<void(std::optional<std::string>)> done) = 0;
  // The same for choosing an existing file to open (`default_name` is not used).
  virtual void open_dialog(const SaveDialogOptions& options,
                           std::function<void(std::optional<std::string>)> done) = 0;

  // Prints the main window's page, laid out by its print style sheet on A4, to a PDF file at
  // `path` with no dialog; calls `done` once, when the file is complete or printing failed
  // (Code::write_failed).
  virtual void print_to_pdf(const std::string& path, std::function<void(Status)> done) = 0;
  // Opens the system print dialog on the main window's page; calls `done` once it is closed.
  virtual void print_dialog(std::function<void(Status)> done) = 0;

  // The window calls fail with Code::window_failed.
  virtual bool has_window(const std::string& label) = 0;
  virtual Status focus_window(const std::string& label) = 0;
  virtual Status create_external_window(const std::string& label, const std::string& url,
                                        const std::string& title, int width, int height) = 0;
  // Size, title and state of a window, as JSON; null when there is no such window.
  virtual Json window_state(const std::string& label) = 0;
  virtual Status toggle_maximize(const std::string& label) = 0;
};

}  // namespace stillwren
