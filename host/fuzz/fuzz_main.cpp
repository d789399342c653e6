// libFuzzer entry: every input is one message from the page.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static stillwren::fuzz::BridgeHarness harness;
  harness.send(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
