#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace stillwren {

struct ParsedUrl {
  std::string scheme;  // lower case
  std::string host;    // lower case, empty for URLs without authority
  int port = -1;       // -1 when absent
  std::string path;
  std::string text;    // the whole URL, normalised by the parser
};

// Parses an absolute URL; on failure returns nothing and sets `error` to the parser's text.
std::optional<ParsedUrl> parse_url(std::string_view text, std::string* error = nullptr);

// Resolves `reference` (such as "/login") against an absolute `base`.
std::optional<ParsedUrl> resolve_url(const ParsedUrl& base, std::string_view reference,
                                     std::string* error = nullptr);

}  // namespace stillwren
