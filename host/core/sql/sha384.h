#pragma once

#include <string>
#include <string_view>

namespace stillwren::sql {

// The 48-byte SHA-384 digest of `data`, as raw bytes (the checksum stored per migration).
std::string sha384(std::string_view data);

}  // namespace stillwren::sql
