/*
 * Checks AssetTable, which serves the page's built files embedded in the host, against the dist
 * folder that STILLWREN_DIST_DIR names. Each response is compared with the file's bytes, with
 * content_type_for, and with the policy text the table was given, and the cache header is checked
 * by path prefix. left_out_assets and table.paths() together must account for every file on disk.
 * The browser-only journal files that are left out must answer 404 and must never be named by an
 * embedded file. content_type_for and content_security_policy are also tested on their own with
 * fixed inputs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "assets/asset_table.h"

namespace fs = std::filesystem;
using namespace stillwren;

namespace {

// Reads a whole file in binary mode so that served bodies compare byte for byte. A file that
// cannot be opened yields an empty string.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The policy given to each table. The tests expect it back unchanged on every response, 404s
// included.
const char* kCsp =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
    "font-src 'self' data:; connect-src 'self' https://abc.supabase.co";

// Returns the first header whose name matches exactly, case included, or an empty string if there
// is none.
std::string header(const AssetResponse& r, const std::string& name) {
  for (const auto& [k, v] : r.headers)
    if (k == name) return v;
  return {};
}

}  // namespace

TEST(AssetTable, ServesEveryBuiltFileDecompressedWithTypeAndPolicy) {
  AssetTable table(embedded_assets(), kCsp);
  const fs::path dist = STILLWREN_DIST_DIR;
  const auto left = left_out_assets();
  const std::set<std::string> left_out(left.begin(), left.end());
  std::set<std::string> on_disk;
  for (const auto& e : fs::recursive_directory_iterator(dist)) {
    if (!e.is_regular_file()) continue;
    // The key the table is looked up by: a slash plus the path relative to dist with forward
    // slashes. For example, dist/assets/index-abc.js becomes /assets/index-abc.js.
    std::string path = "/" + fs::relative(e.path(), dist).generic_string();
    on_disk.insert(path);
    // Left-out files are still added to on_disk so that the set comparison below counts them.
    if (left_out.count(path)) continue;
    AssetResponse r = table.serve(path);
    ASSERT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.body, read(e.path())) << path;
    EXPECT_EQ(r.content_type, content_type_for(path));
    // content_type_for falls back to application/octet-stream for an unknown extension, as the
    // README case shows, so this catches a built file of a type the table does not know.
    EXPECT_NE(r.content_type, "application/octet-stream") << "no content type for " << path;
    EXPECT_EQ(header(r, "Content-Security-Policy"), kCsp) << path;
    // Hashed names may be kept for good; the page document and icons are asked for again.
    EXPECT_EQ(header(r, "Cache-Control"),
              path.rfind("/assets/", 0) == 0 ? "max-age=31536000, immutable" : "no-cache")
        << path;
  }
  // Served paths plus left-out paths must equal the files on disk exactly. An embedded path with
  // no built file fails here, and so does a built file that is neither embedded nor left out.
  auto served = table.paths();
  std::set<std::string> all(served.begin(), served.end());
  all.insert(left_out.begin(), left_out.end());
  EXPECT_EQ(all, on_disk) << "every built file is either embedded or left out";
  EXPECT_TRUE(on_disk.count("/index.html"));
}

// The browser-local journal (back-end chunk, database worker, SQLite WebAssembly build and
// its OPFS proxy) stays in dist/ for browsers; the host's page never loads it.
TEST(AssetTable, BrowserOnlyJournalFilesAreLeftOutAndNotFound) {
  AssetTable table(embedded_assets(), kCsp);
  const auto left = left_out_assets();
  // True when some left-out path starts with prefix and ends with suffix. The size check keeps the
  // end offset from underflowing on a path shorter than the suffix.
  auto has = [&](const char* prefix, const char* suffix) {
    return std::any_of(left.begin(), left.end(), [&](const std::string& p) {
      return p.rfind(prefix, 0) == 0 && p.size() > std::string(suffix).size() &&
             p.compare(p.size() - std::string(suffix).size(), std::string::npos, suffix) == 0;
    });
  };
  EXPECT_TRUE(has("/assets/web-", ".js"));
  EXPECT_TRUE(has("/assets/sqlite.worker-", ".js"));
  EXPECT_TRUE(has("/assets/sqlite3-", ".wasm"));
  EXPECT_TRUE(has("/assets/sqlite3-opfs-async-proxy-", ".js"));
  // Every left-out file must 404 and belong to the browser-only set: a web- chunk, a sqlite file,
  // or one of the two 512-pixel icons.
  for (const auto& path : left) {
    EXPECT_EQ(table.serve(path).status, 404) << path;
    // Only files the host's page has no use for: never the page, its bundle, styles or fonts.
    EXPECT_TRUE(path.rfind("/assets/web-", 0) == 0 || path.rfind("/assets/sqlite", 0) == 0 ||
                path == "/icons/512x512.png" || path == "/icons/maskable-512x512.png")
        << path;
  }
  // Every embedded file must have no sqlite in its name and no wasm type. Its body must also not
  // contain the bare name of any left-out asset under /assets/, for example sqlite3-abc.wasm, so a
  // relative reference counts too. Left-out web- chunks and files outside /assets/, such as the
  // icons, are skipped in that search.
  for (const auto& path : table.paths()) {
    EXPECT_EQ(path.find("sqlite"), std::string::npos) << path;
    EXPECT_NE(content_type_for(path), "application/wasm") << path;
    // Only the lazy web back-end chunk leads to the worker; no embedded file names it.
    const std::string body = table.serve(path).body;
    for (const auto& gone : left) {
      if (gone.rfind("/assets/", 0) != 0 || gone.rfind("/assets/web-", 0) == 0) continue;
      EXPECT_EQ(body.find(gone.substr(std::string("/assets/").size())), std::string::npos)
          << path << " names " << gone;
    }
  }
  EXPECT_EQ(table.serve("/index.html").status, 200);
}

// The policy lets no frame load; the page does not try to make one either.
TEST(AssetTable, NoEmbeddedPageFileMakesAFrame) {
  AssetTable table(embedded_assets(), kCsp);
  for (const auto& path : table.paths()) {
    const auto type = content_type_for(path);
    // Only HTML and JavaScript bodies are searched. Matching by type prefix makes the charset
    // suffix irrelevant.
    if (type.rfind("text/html", 0) != 0 && type.rfind("text/javascript", 0) != 0) continue;
    const std::string body = table.serve(path).body;
    // A plain substring search, so the bare word iframe in a script fails the test just as a tag
    // would.
    for (const char* frame : {"iframe", "<frame", "<object", "<embed"})
      EXPECT_EQ(body.find(frame), std::string::npos) << path << " names " << frame;
  }
}

TEST(AssetTable, PageDocumentForRootAndQueriesUnknownPathsAreNotFound) {
  AssetTable table(embedded_assets(), kCsp);
  const std::string index = read(fs::path(STILLWREN_DIST_DIR) / "index.html");
  // The root, the empty path, and a path with a query and a fragment all resolve to index.html.
  EXPECT_EQ(table.serve("/").body, index);
  EXPECT_EQ(table.serve("").body, index);
  EXPECT_EQ(table.serve("/index.html?x=1#top").body, index);
  // Each of these must 404: an unknown file, the bare folder, a path escaping with .., a path
  // without its leading slash, and a path in a different case. Lookup is therefore exact.
  for (const char* missing : {"/nope.js", "/assets/", "/../index.html", "index.html", "/INDEX.HTML"}) {
    AssetResponse r = table.serve(missing);
    EXPECT_EQ(r.status, 404) << missing;
    // A 404 also carries the policy and no-cache, so a missing file is never cached for a year.
    EXPECT_EQ(header(r, "Content-Security-Policy"), kCsp);
    EXPECT_EQ(header(r, "Cache-Control"), "no-cache") << missing;
  }
}

TEST(AssetTable, ContentTypesByExtension) {
  // The extension match ignores case, so UPPER.PNG is image/png. A name with no extension gets
  // application/octet-stream.
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-abc.js", "text/javascript; charset=utf-8"},
      {"/assets/index-abc.css", "text/css; charset=utf-8"},
      {"/assets/mood-ghosts-abc.svg", "image/svg+xml"},
      {"/icons/192x192.png", "image/png"},
      {"/assets/inter-latin-wght-normal-abc.woff2", "font/woff2"},
      {"/assets/sqlite3-abc.wasm", "application/wasm"},
      {"/assets/UPPER.PNG", "image/png"},
      {"/README", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

TEST(AssetTable, PolicyCarriesOnlyAnHttpsBackendOrigin) {
  const std::string base =
      "default-src 'self'; img-src 'self' data:; style-src 'self' "
      "'unsafe-inline'; font-src 'self' data:; frame-src 'none'; "
      "child-src 'none'; worker-src 'self'; connect-src 'self'";
  // With no backend, the policy is the base text alone, which denies frames and child contexts and
  // ends with connect-src 'self'.
  EXPECT_EQ(content_security_policy(""), base);
  EXPECT_EQ(content_security_policy("https://abc.supabase.co"), base + " https://abc.supabase.co");
  // Only the origin is appended: a path is dropped, while a port is kept.
  EXPECT_EQ(content_security_policy("https://abc.supabase.co/rest/v1/"), base + " https://abc.supabase.co");
  EXPECT_EQ(content_security_policy("https://db.example:8443"), base + " https://db.example:8443");
  EXPECT_EQ(content_security_policy("http://abc.supabase.co"), base);
  EXPECT_EQ(content_security_policy("http://127.0.0.1:54321"), base + " http://127.0.0.1:54321");
  EXPECT_EQ(content_security_policy("http://localhost:8000/"), base + " http://localhost:8000");
  EXPECT_EQ(content_security_policy("http://127.0.0.1.example.com"), base);
  EXPECT_EQ(content_security_policy("http://10.0.0.1:54321"), base);
  EXPECT_EQ(content_security_policy("https://x; script-src *"), base);
  EXPECT_EQ(content_security_policy("not a url"), base);
}
