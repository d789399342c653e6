#pragma once

#include <string_view>

namespace stillwren {

// The settings of this build, from the environment of `make` (see the README): the backend
// project's base URL and the account site's origin; empty for a build without an account.
// They live in one generated file (build_settings.cpp in the build folder), so changing them
// rebuilds that file alone.
std::string_view backend_url();
std::string_view account_origin();

}  // namespace stillwren
