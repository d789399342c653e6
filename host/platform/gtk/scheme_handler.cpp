// The app's own URI scheme: every request is answered from the embedded asset table, with
// its content type, status and headers (the content security policy among them).
#include "platform/gtk/parts.h"

namespace stillwren::gtk {

namespace {

// What the handler needs, owned by the context's registration.
struct Served {
  const AssetTable& assets;
};

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const AssetTable* assets = &static_cast<const Served*>(data)->assets;
  AssetResponse asset = assets->serve(webkit_uri_scheme_request_get_path(request));
  const gsize size = asset.body.size();
  g_autoptr(GBytes) bytes = g_bytes_new(asset.body.data(), size);
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, asset.status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, asset.content_type.c_str());
  // The response takes ownership of the headers.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : asset.headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  soup_message_headers_append(headers, "Content-Type", asset.content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, const std::string& scheme, const AssetTable& assets) {
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), &serve, new Served{assets},
                                         [](gpointer data) { delete static_cast<Served*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace stillwren::gtk
