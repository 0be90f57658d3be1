/*
 * Looks up, decompresses and types the embedded interface files. findAsset normalizes a request
 * path and searches the bundle linearly, falling back to the index page; decompressAsset expands
 * one entry into a string of its recorded size; mimeTypeFor maps the last path segment's extension
 * to a Content-Type.
 */
#include "assets.h"

#include <brotli/decode.h>
#include <glib.h>

#include <algorithm>
#include <array>
#include <utility>

#include "base/text.h"

namespace stashwick::desktop {
namespace {

const EmbeddedAsset* findExact(const AssetBundle& bundle, std::string_view path) {
  auto it = std::find_if(bundle.begin(), bundle.end(),
                         [&](const EmbeddedAsset& asset) { return asset.path == path; });
  return it == bundle.end() ? nullptr : &*it;
}

}  // namespace

const EmbeddedAsset* findAsset(const AssetBundle& bundle, std::string_view requestPath) {
  std::string path(requestPath);
  // Percent-escapes are decoded first, so "/a%20b.css" finds "/a b.css"; when GLib rejects the
  // escapes and returns null, the raw path is looked up as it came.
  if (char* decoded = g_uri_unescape_string(path.c_str(), nullptr); decoded != nullptr) {
    path = decoded;
    g_free(decoded);
  }
  // A missing leading slash is added, so "" becomes "/" and then "/index.html"; the string is
  // non-empty from here on, which makes back() valid.
  if (path.empty() || path.front() != '/') path.insert(0, "/");
  if (path.back() == '/') path += "index.html";
  if (const EmbeddedAsset* asset = findExact(bundle, path)) return asset;
  // Any path the bundle lacks falls back to the index page, so null comes back only when
  // "/index.html" is missing too.
  return findExact(bundle, "/index.html");
}

Result<std::string> decompressAsset(const EmbeddedAsset& asset) {
  // The buffer has exactly the recorded size; the decoder fails on output that would not fit, and
  // the size comparison catches output that comes out shorter.
  std::string out(asset.size, '\0');
  size_t decodedSize = out.size();
  BrotliDecoderResult result = BrotliDecoderDecompress(
      asset.compressedSize, asset.compressed, &decodedSize, reinterpret_cast<uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decodedSize != asset.size) {
    return fail("embedded file " + std::string(asset.path) + " is damaged");
  }
  return out;
}

std::string_view mimeTypeFor(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain"},
  }};
  // Only the last segment is examined, so a dot in a directory name does not count: "/v1.2/readme"
  // has no extension. Matching ignores case, so "/app.min.JS" ends in ".js" and is served as
  // text/javascript.
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string extension = toLower(name.substr(dot));
  for (const auto& [suffix, type] : kTypes) {
    if (suffix == extension) return type;
  }
  return "application/octet-stream";
}

}  // namespace stashwick::desktop
