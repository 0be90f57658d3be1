// The web interface's files, stored Brotli-compressed inside the executable.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace stashwick::desktop {

struct EmbeddedAsset {
  std::string_view path;  // "/index.html", "/assets/index-….js"
  const unsigned char* compressed;
  std::size_t compressedSize;
  std::size_t size;  // after decompression
};

using AssetBundle = std::vector<EmbeddedAsset>;

// The web interface's build output, generated at build time.
std::span<const EmbeddedAsset> embeddedWebAssets();

// The asset a request path names. Paths ending in "/" mean their index.html;
// any other path the bundle does not hold is a route of the single-page
// interface and gets "/index.html". Null only when the bundle has no index.
const EmbeddedAsset* findAsset(const AssetBundle& bundle, std::string_view requestPath);

Result<std::string> decompressAsset(const EmbeddedAsset& asset);

// The Content-Type to serve a path with, by its extension.
std::string_view mimeTypeFor(std::string_view path);

}  // namespace stashwick::desktop
