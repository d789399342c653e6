#include "assets/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cctype>

#include "url/url.h"

namespace stillwren {

std::string content_security_policy(std::string_view backend_url) {
  std::string connect = "'self'";
  if (!backend_url.empty()) {
    // Only an https origin (or a loopback one) goes into the policy; a malformed setting adds nothing.
    auto url = parse_url(backend_url);
    bool plain_host = url && !url->host.empty() &&
                      std::all_of(url->host.begin(), url->host.end(),
                                  [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '-'; });
    // Plain http only for this machine's own loopback, where a local backend is tried out.
    bool loopback = url && (url->host == "127.0.0.1" || url->host == "localhost");
    bool allowed = url && (url->scheme == "https" || (url->scheme == "http" && loopback));
    if (plain_host && allowed) {
      connect += " " + url->scheme + "://" + url->host;
      if (url->port > 0) connect += ":" + std::to_string(url->port);
    }
  }
  // No frames: a frame of the app's own origin could use the page's bridge (see
  // platform/gtk/script_bridge.cpp). Workers only from the program's own files (the CSV
  // import parses there); a worker has no document, so it never reaches the bridge.
  return "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
         "font-src 'self' data:; frame-src 'none'; child-src 'none'; worker-src 'self'; "
         "connect-src " +
         connect;
}

std::string content_type_for(std::string_view path) {
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".woff2", "font/woff2"},
      {".wasm", "application/wasm"},
      {".json", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".ico", "image/x-icon"},
      {".txt", "text/plain; charset=utf-8"},
  };
  auto slash = path.rfind('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string ext(name.substr(dot));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const auto& [e, type] : kTypes)
      if (ext == e) return std::string(type);
  }
  return "application/octet-stream";
}

AssetTable::AssetTable(std::span<const EmbeddedAsset> assets, std::string csp)
    : assets_(assets), csp_(std::move(csp)) {}

std::vector<std::string> AssetTable::paths() const {
  std::vector<std::string> out;
  for (const auto& a : assets_) out.emplace_back(a.path);
  return out;
}

AssetResponse AssetTable::serve(std::string_view path) const {
  auto cut = path.find_first_of("?#");
  if (cut != std::string_view::npos) path = path.substr(0, cut);
  if (path.empty() || path == "/") path = "/index.html";

  AssetResponse response;
  auto it =
      std::find_if(assets_.begin(), assets_.end(), [&](const EmbeddedAsset& a) { return path == a.path; });
  // Files under /assets/ carry a content hash in their names: a changed file is a new name.
  const bool hashed = it != assets_.end() && path.rfind("/assets/", 0) == 0;
  response.headers = {{"Content-Security-Policy", csp_},
                      {"X-Content-Type-Options", "nosniff"},
                      {"Cache-Control", hashed ? "max-age=31536000, immutable" : "no-cache"}};
  if (it == assets_.end()) {
    response.status = 404;
    response.content_type = "text/plain; charset=utf-8";
    response.body = "Not found";
    return response;
  }
  response.body.resize(it->raw_size);
  std::size_t decoded = it->raw_size;
  auto status =
      BrotliDecoderDecompress(it->size, it->data, &decoded, reinterpret_cast<uint8_t*>(response.body.data()));
  if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded != it->raw_size) {
    response.status = 500;
    response.content_type = "text/plain; charset=utf-8";
    response.body = "Damaged asset";
    return response;
  }
  response.content_type = content_type_for(path);
  return response;
}

}  // namespace stillwren
