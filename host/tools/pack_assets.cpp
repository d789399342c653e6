// Build tool: compresses every file under the UI folder with Brotli and writes an assembler
// file that embeds the compressed bytes plus the C++ table that names them by path. Files
// matching a --leave-out pattern (the browser-only journal back-end) are not embedded; the
// table lists their paths so tests can tell a left-out file from a lost one.
#include <brotli/encode.h>
#include <fnmatch.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

static std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

static std::string c_string(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

int main(int argc, char** argv) {
  std::vector<std::string> leave_out;
  std::vector<std::string> args(argv + 1, argv + argc);
  // Options are read only after the two positional arguments and only in pairs. For "ui out
  // --leave-out a --leave-out b" there are six arguments and two patterns, so 6 == 2 + 2 * 2
  // passes; a stray argument or a trailing "--leave-out" with no pattern breaks the count.
  for (std::size_t i = 2; i + 1 < args.size() && args[i] == "--leave-out"; i += 2)
    leave_out.push_back(args[i + 1]);
  if (args.size() != 2 + 2 * leave_out.size()) {
    std::cerr << "usage: pack_assets <ui-dir> <out-dir> [--leave-out <pattern>]...\n";
    return 2;
  }
  fs::path root = args[0], out = args[1];
  if (!fs::is_directory(root) || !fs::exists(root / "index.html")) {
    std::cerr << "pack_assets: " << root << " holds no built UI (run the UI build first)\n";
    return 1;
  }
  std::vector<fs::path> files;
  std::vector<std::string> left_out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::string rel = fs::relative(e.path(), root).generic_string();
    bool browser_only = std::any_of(leave_out.begin(), leave_out.end(), [&](const std::string& pattern) {
      return fnmatch(pattern.c_str(), rel.c_str(), FNM_PATHNAME) == 0;
    });
    // Left-out paths take the same leading '/' as the table's paths, so both lists compare alike.
    if (browser_only)
      left_out.push_back("/" + rel);
    else
      files.push_back(e.path());
  }
  // Sorting makes each asset's index, and so its blob name and symbol, independent of directory
  // iteration order.
  std::sort(files.begin(), files.end());
  std::sort(left_out.begin(), left_out.end());

  fs::create_directories(out / "blobs");
  std::ostringstream asm_out, cpp_out;
  cpp_out << "#include \"assets/asset_table.h\"\nnamespace stillwren {\n";
  std::ostringstream table;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string raw = read_file(files[i]);
    std::size_t cap = BrotliEncoderMaxCompressedSize(raw.size());
    if (cap == 0) cap = raw.size() + 1024;
    std::string packed(cap, '\0');
    // packed_size goes in as the buffer capacity and comes back as the compressed length, which
    // the resize below trims to.
    std::size_t packed_size = cap;
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                               reinterpret_cast<const uint8_t*>(raw.data()), &packed_size,
                               reinterpret_cast<uint8_t*>(packed.data()))) {
      std::cerr << "pack_assets: cannot compress " << files[i] << "\n";
      return 1;
    }
    packed.resize(packed_size);
    // The path is absolute so .incbin finds the blob from whatever directory the assembler runs
    // in.
    fs::path blob = fs::absolute(out / "blobs" / ("asset" + std::to_string(i) + ".br"));
    std::ofstream(blob, std::ios::binary) << packed;

    std::string rel = "/" + fs::relative(files[i], root).generic_string();
    std::string sym = "sw_asset_" + std::to_string(i);
    asm_out << "  .section .rodata\n  .balign 16\n  .global " << sym << "\n"
            << sym << ":\n  .incbin " << c_string(blob.string()) << "\n";
    // extern "C" keeps the name unmangled, so it matches the assembler's global label.
    cpp_out << "extern \"C\" const unsigned char " << sym << "[];\n";
    // Each entry gives the path, the symbol, the compressed size and the uncompressed size.
    table << "    {" << c_string(rel) << ", " << sym << ", " << packed.size() << "u, " << raw.size()
          << "u},\n";
  }
  // This note marks the object as not needing an executable stack.
  asm_out << "  .section .note.GNU-stack,\"\",@progbits\n";
  cpp_out << "namespace {\nconst EmbeddedAsset kAssets[] = {\n"
          << table.str() << "};\n"
          << "const char* const kLeftOut[] = {";
  // The trailing nullptr keeps the array non-empty when nothing is left out. left_out_assets uses
  // the count, so the nullptr is never returned.
  for (const auto& path : left_out) cpp_out << c_string(path) << ", ";
  cpp_out << "nullptr};\n}  // namespace\n"
          << "std::span<const EmbeddedAsset> embedded_assets() { return kAssets; }\n"
          << "std::vector<std::string> left_out_assets() { return {kLeftOut, kLeftOut + " << left_out.size()
          << "}; }\n"
          << "}  // namespace stillwren\n";
  // Both outputs are written only after every file compressed, so a compression failure leaves
  // neither of them written.
  std::ofstream(out / "assets_embed.S") << asm_out.str();
  std::ofstream(out / "assets_table.cpp") << cpp_out.str();
  return 0;
}
