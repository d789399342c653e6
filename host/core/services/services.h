#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bridge/router.h"
#include "services/desktop.h"

namespace stillwren {

inline constexpr const char* kProductName = "stillwren";
inline constexpr const char* kIdentifier = "com.stillwren.client";
inline constexpr const char* kAccountWindowTitle = "stillwren · Konto";
inline constexpr const char* kLocalAccountSite = "http://localhost:4321";

// app.* and window.*: read-only information and the maximise toggle.
void register_app_commands(Router& router, Desktop& desktop);

// notification.*: permission is granted from the start; notify shows a system notification.
void register_notification_commands(Router& router, Desktop& desktop);

// dialog.save, fs.write_text_file, print.pdf and print.dialog. The file write and the print
// to a PDF file accept only the path that the save dialog has just returned, once, so a page
// cannot write anywhere else.
class SaveFileService {
 public:
  explicit SaveFileService(Desktop& desktop) : desktop_(desktop) {}
  void register_commands(Router& router);

  void save(const Json& args, ReplyFn reply);
  void write_text_file(const Json& args, ReplyFn reply);
  // The page as printed, to the granted path: written beside it first, then renamed over it.
  void print_pdf(const Json& args, ReplyFn reply);
  // True, once, for the path that the save dialog has just returned; the grant is then used up.
  bool take_grant(const std::string& path);

 private:
  Desktop& desktop_;
  std::mutex mutex_;
  std::optional<std::string> granted_path_;
};

// open_account: the account site's sign-in page in the `account` window.
class AccountWindowCommand {
 public:
  AccountWindowCommand(Desktop& desktop, std::string production_origin)
      : desktop_(desktop), production_origin_(std::move(production_origin)) {}
  void register_command(Router& router);
  Reply run(const Caller& caller, const Json& args);

 private:
  Desktop& desktop_;
  std::string production_origin_;
};

// Writes `contents` to `path` through a temporary file in the same folder and a rename, so
// a failure never leaves a half-written file behind. Fails with Code::write_failed.
Status write_file_atomically(const std::filesystem::path& path, const std::string& contents);

// Creates an empty file of a fresh hidden name in `target`'s folder, for a write that is
// renamed over `target` once complete. Fails with Code::write_failed.
Result<std::filesystem::path> reserve_beside(const std::filesystem::path& target);

// Renames a file made by reserve_beside over `target`, or removes it after a failure.
Status finish_beside(const std::filesystem::path& temp, const std::filesystem::path& target);

// The refusal of a write to a path the save dialog did not just return.
Error path_not_granted();

}  // namespace stillwren
