#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace stillwren {

// One UI file as the build embedded it: Brotli-compressed bytes keyed by absolute path.
struct EmbeddedAsset {
  const char* path;
  const unsigned char* data;
  std::size_t size;
  std::size_t raw_size;
};

// The table the build generated from dist/.
std::span<const EmbeddedAsset> embedded_assets();
// The dist/ files the build left out because only a plain browser uses them.
std::vector<std::string> left_out_assets();

struct AssetResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// The policy of every page the main window shows; `backend_url` (may be empty) adds the
// backend's origin to connect-src.
std::string content_security_policy(std::string_view backend_url);

// Standard web content type by file extension.
std::string content_type_for(std::string_view path);

class AssetTable {
 public:
  AssetTable(std::span<const EmbeddedAsset> assets, std::string csp);

  // `path` is the request's path (query and fragment are ignored); "/" is the page document.
  AssetResponse serve(std::string_view path) const;
  std::vector<std::string> paths() const;

 private:
  std::span<const EmbeddedAsset> assets_;
  std::string csp_;
};

}  // namespace stillwren
