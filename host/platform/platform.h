#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "assets/asset_table.h"
#include "bridge/router.h"
#include "services/desktop.h"

namespace stillwren {

struct HostOptions {
  std::string app_scheme = "stillwren";
  std::string app_host = "localhost";
  std::filesystem::path data_dir;  // website data (local storage, IndexedDB) lives here
  bool automation = false;         // only when started by the WebDriver service
  bool single_instance = true;     // a second start raises the running copy's window
  // Runs once in the copy that opens the window (never in one that only raises it), before
  // the window exists: work the page will need at once can start beside WebKit's own start.
  // A non-empty answer is why this copy must not open the window: it shows that text in a
  // dialog instead, and run() ends with status 1 once the dialog is closed.
  std::function<std::string()> on_primary_start;
};

// The window system and web view: everything that needs GTK/WebKit (or, on another
// platform, its counterparts) sits behind this interface.
class Platform : public Desktop {
 public:
  // Opens the main window on the embedded UI and runs until the last window closes.
  // Throws std::runtime_error when the window or web view cannot be made.
  virtual int run(const HostOptions& options, const AssetTable& assets, const Router& router) = 0;
};

// Initialises the toolkit (consuming its own command-line options); throws when there is no
// display to open a window on.
std::unique_ptr<Platform> make_platform(int& argc, char**& argv);

}  // namespace stillwren
