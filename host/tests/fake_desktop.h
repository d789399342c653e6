#pragma once

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "services/desktop.h"

namespace stillwren::testing {

// Records what the host services asked of the window system.
struct FakeDesktop : Desktop {
  struct Created {
    std::string label, url, title;
    int width, height;
  };
  std::vector<std::pair<std::string, std::string>> notifications;
  std::vector<Created> created;
  std::vector<std::string> focused;
  std::map<std::string, bool> windows{{"main", true}};
  std::optional<std::string> dialog_answer;  // nothing = the user cancels
  std::vector<SaveDialogOptions> dialogs;
  std::optional<std::string> open_answer;  // the open dialog's; nothing = the user cancels
  std::vector<SaveDialogOptions> open_dialogs;
  std::string focus_error, notify_error;
  std::vector<std::string> printed;  // the paths printed to
  std::string print_error;           // a print to a PDF file fails with it; the file stays unwritten
  int print_dialogs = 0;

  Status notify(const std::string& title, const std::string& body) override {
    notifications.emplace_back(title, body);
    return failure(Code::notification_failed, notify_error);
  }
  void save_dialog(const SaveDialogOptions& options,
                   std::function<void(std::optional<std::string>)> done) override {
    dialogs.push_back(options);
    done(dialog_answer);
  }
  void open_dialog(const SaveDialogOptions& options,
                   std::function<void(std::optional<std::string>)> done) override {
    open_dialogs.push_back(options);
    done(open_answer);
  }
  // Writes a stand-in PDF where WebKit would.
  void print_to_pdf(const std::string& path, std::function<void(Status)> done) override {
    printed.push_back(path);
    if (print_error.empty()) {
      if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fputs("%PDF-1.5 stand-in", file);
        std::fclose(file);
      }
    }
    done(failure(Code::write_failed, print_error));
  }
  void print_dialog(std::function<void(Status)> done) override {
    ++print_dialogs;
    done({});
  }
  bool has_window(const std::string& label) override { return windows.count(label) > 0; }
  Status focus_window(const std::string& label) override {
    focused.push_back(label);
    return failure(Code::window_failed, focus_error);
  }
  Status create_external_window(const std::string& label, const std::string& url, const std::string& title,
                                int width, int height) override {
    if (windows.count(label)) return Error(Code::window_failed, "label in use");
    windows[label] = true;
    created.push_back({label, url, title, width, height});
    return {};
  }
  Json window_state(const std::string& label) override {
    return windows.count(label) ? Json{{"width", 1080}, {"height", 780}} : Json(nullptr);
  }
  Status toggle_maximize(const std::string&) override { return {}; }

  // An empty text is success.
  static Status failure(Code code, const std::string& text) {
    if (text.empty()) return {};
    return Error(code, text);
  }
};

// Collects a reply that the service gives synchronously.
struct Captured {
  std::optional<Reply> reply;
  ReplyFn fn() {
    return [this](Reply r) { reply = std::move(r); };
  }
};

}  // namespace stillwren::testing
