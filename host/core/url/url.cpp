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

std::optional<ParsedUrl> from_guri(GUri* uri) {
  ParsedUrl out;
  out.scheme = lower(g_uri_get_scheme(uri));
  const char* host = g_uri_get_host(uri);
  out.host = host ? lower(host) : "";
  out.port = g_uri_get_port(uri);
  out.path = g_uri_get_path(uri);
  char* text = g_uri_to_string(uri);
  out.text = text;
  g_free(text);
  return out;
}

void take_error(GError* err, std::string* error) {
  if (error) *error = err ? err->message : "invalid URL";
  if (err) g_error_free(err);
}

}  // namespace

std::optional<ParsedUrl> parse_url(std::string_view text, std::string* error) {
  GError* err = nullptr;
  std::string owned(text);
  if (owned.find('\0') != std::string::npos) {
    if (error) *error = "invalid URL";
    return std::nullopt;
  }
  GUri* uri = g_uri_parse(owned.c_str(), G_URI_FLAGS_NONE, &err);
  if (!uri) {
    take_error(err, error);
    return std::nullopt;
  }
  auto out = from_guri(uri);
  g_uri_unref(uri);
  return out;
}

std::optional<ParsedUrl> resolve_url(const ParsedUrl& base, std::string_view reference,
                                     std::string* error) {
  GError* err = nullptr;
  GUri* b = g_uri_parse(base.text.c_str(), G_URI_FLAGS_NONE, &err);
  if (!b) {
    take_error(err, error);
    return std::nullopt;
  }
  std::string ref(reference);
  GUri* r = g_uri_parse_relative(b, ref.c_str(), G_URI_FLAGS_NONE, &err);
  g_uri_unref(b);
  if (!r) {
    take_error(err, error);
    return std::nullopt;
  }
  auto out = from_guri(r);
  g_uri_unref(r);
  return out;
}

}  // namespace stillwren
