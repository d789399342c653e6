#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace stillwren::fuzz {

// The host as the page reaches it: the router with every host command, the SQL service on
// a real journal in a temporary folder, and a desktop that only records. Shared by the
// libFuzzer target and the test that replays what it found.
class BridgeHarness {
 public:
  BridgeHarness();
  ~BridgeHarness();
  BridgeHarness(const BridgeHarness&) = delete;
  BridgeHarness& operator=(const BridgeHarness&) = delete;

  // Posts `message` as the main window's page and waits for its reply, which it returns as
  // wire text; aborts when no reply comes or the reply is no JSON reply object.
  std::string send(std::string_view message);

  const std::filesystem::path& folder() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace stillwren::fuzz
