// How the web view draws. Without a GPU, WebKit's accelerated compositing runs on a software
// GL (llvmpipe): it costs start-up time and memory and draws nothing faster, so the view then
// paints on the CPU without compositing. With a GPU the default (hardware) policy stays.
#include <glib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "platform/gtk/parts.h"

namespace stillwren::gtk {

namespace {

bool set_and_on(const char* name) {
  const char* value = std::getenv(name);
  return value && *value && std::string_view(value) != "0";
}

// A render node we may open is what GL acceleration needs; Mesa's own switches for
// software rendering say no even when one exists.
bool gpu_acceleration_available() {
  if (set_and_on("LIBGL_ALWAYS_SOFTWARE")) return false;
  if (const char* driver = std::getenv("GALLIUM_DRIVER")) {
    std::string_view d(driver);
    if (d == "llvmpipe" || d == "softpipe" || d == "swrast") return false;
  }
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("renderD", 0) == 0 && ::access(entry.path().c_str(), R_OK | W_OK) == 0) return true;
  }
  return false;
}

}  // namespace

void choose_rendering(WebKitSettings* settings) {
  if (!gpu_acceleration_available())
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace stillwren::gtk
