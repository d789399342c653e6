#include "bridge/reply.h"

namespace stillwren {

std::string Reply::to_wire() const {
  Json wire;
  if (ok) {
    wire = Json{{"ok", true}, {"result", value}};
  } else {
    wire = Json{{"ok", false}, {"error", error.message}, {"code", name_of(error.code)}};
    if (!error.file.empty()) wire["file"] = error.file;
  }
  // Invalid UTF-8 from a database must not turn a reply into an exception.
  return wire.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace stillwren
