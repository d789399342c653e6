/*
 * Wraps GLib's GUri parser. parse_url and resolve_url hand their text to g_uri_parse, and
 * from_guri copies the parsed parts into a ParsedUrl, lowercasing the scheme and the host.
 */
#include "url/url.h"

#include <glib.h>

#include <algorithm>
#include <cctype>

namespace stillwren {
namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

ParsedUrl from_guri(GUri* uri) {
  ParsedUrl out;
  out.scheme = lower(g_uri_get_scheme(uri));
  const char* host = g_uri_get_host(uri);
  out.host = host ? lower(host) : "";
  out.port = g_uri_get_port(uri);
  out.path = g_uri_get_path(uri);
  // g_autofree releases GLib's string once it has been copied into out.text.
  g_autofree char* text = g_uri_to_string(uri);
  out.text = text;
  return out;
}

Error invalid(const GError* error) {
  return Error(Code::invalid_url, error ? error->message : "invalid URL");
}

}  // namespace

Result<ParsedUrl> parse_url(std::string_view text) {
  std::string owned(text);
  // An embedded NUL would end the C string that GLib reads, so everything after it would be
  // silently dropped. Such text is rejected with the generic message instead.
  if (owned.find('\0') != std::string::npos) return invalid(nullptr);
  g_autoptr(GError) error = nullptr;
  g_autoptr(GUri) uri = g_uri_parse(owned.c_str(), G_URI_FLAGS_NONE, &error);
  if (!uri) return invalid(error);
  return from_guri(uri);
}

Result<ParsedUrl> resolve_url(const ParsedUrl& base, std::string_view reference) {
  g_autoptr(GError) error = nullptr;
  // ParsedUrl keeps no GUri, so the base is parsed again from its normalised text.
  g_autoptr(GUri) parsed_base = g_uri_parse(base.text.c_str(), G_URI_FLAGS_NONE, &error);
  if (!parsed_base) return invalid(error);
  std::string ref(reference);
  g_autoptr(GUri) resolved = g_uri_parse_relative(parsed_base, ref.c_str(), G_URI_FLAGS_NONE, &error);
  if (!resolved) return invalid(error);
  return from_guri(resolved);
}

}  // namespace stillwren
