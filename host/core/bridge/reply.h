#pragma once

#include <functional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "error/error.h"

namespace stillwren {

using Json = nlohmann::json;

// The outcome of one host operation as the page sees it: a JSON value or an error.
struct Reply {
  bool ok = true;
  Json value;
  Error error;  // only when !ok

  static Reply success(Json v = nullptr) { return Reply{true, std::move(v), {}}; }
  static Reply failure(Error e) { return Reply{false, nullptr, std::move(e)}; }
  static Reply failure(Code code, std::string message) { return failure(Error(code, std::move(message))); }
  static Reply of(Result<Json> outcome) {
    return outcome ? success(std::move(outcome).value()) : failure(std::move(outcome).error());
  }
  static Reply of(Status outcome) { return outcome ? success() : failure(std::move(outcome).error()); }

  // The wire form handed back to the page's invoke(): {"ok":true,"result":…} or
  // {"ok":false,"error":"…","code":"…"}, with "file" when the error names one.
  std::string to_wire() const;
};

// Called exactly once per request, possibly from a worker thread; the platform layer
// moves the delivery onto its UI thread.
using ReplyFn = std::function<void(Reply)>;

}  // namespace stillwren
