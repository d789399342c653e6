#include "bridge/reply.h"

namespace stillwren {

std::string Reply::to_wire() const {
  Json wire = ok ? Json{{"ok", true}, {"result", value}} : Json{{"ok", false}, {"error", error}};
  // Invalid UTF-8 from a database must not turn a reply into an exception.
  return wire.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace stillwren
