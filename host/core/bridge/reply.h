#pragma once

#include <functional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace stillwren {

using Json = nlohmann::json;

// The outcome of one host operation as the page sees it: a JSON value or an error text.
struct Reply {
  bool ok = true;
  Json value;
  std::string error;

  static Reply success(Json v = nullptr) { return Reply{true, std::move(v), {}}; }
  static Reply failure(std::string message) { return Reply{false, nullptr, std::move(message)}; }

  // The wire form handed back to the page's invoke(): {"ok":true,"result":…} or {"ok":false,"error":"…"}.
  std::string to_wire() const;
};

// Called exactly once per request, possibly from a worker thread; the platform layer
// moves the delivery onto its UI thread.
using ReplyFn = std::function<void(Reply)>;

}  // namespace stillwren
