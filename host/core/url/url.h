#pragma once

#include <string>
#include <string_view>

#include "error/error.h"

namespace stillwren {

struct ParsedUrl {
  std::string scheme;  // lower case
  std::string host;    // lower case, empty for URLs without authority
  int port = -1;       // -1 when absent
  std::string path;
  std::string text;  // the whole URL, normalised by the parser
};

// Parses an absolute URL; an error (Code::invalid_url) carries the parser's text.
Result<ParsedUrl> parse_url(std::string_view text);

// Resolves `reference` (such as "/login") against an absolute `base`.
Result<ParsedUrl> resolve_url(const ParsedUrl& base, std::string_view reference);

}  // namespace stillwren
