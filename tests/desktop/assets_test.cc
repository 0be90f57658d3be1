#include "assets.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace stashwick::desktop {

std::span<const EmbeddedAsset> fixtureAssets();

namespace {

AssetBundle fixture() {
  auto assets = fixtureAssets();
  return AssetBundle(assets.begin(), assets.end());
}

std::string readFixture(const std::string& path) {
  std::ifstream in(std::string(STASHWICK_FIXTURE_DIR) + path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(FindAssetTest, ServesFilesAndFallsBackToTheIndexForRoutes) {
  AssetBundle bundle = fixture();
  const std::pair<const char*, const char*> cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/assets/app.js", "/assets/app.js"},
      {"/nested/dir/", "/nested/dir/index.html"},
      {"/space%20name.txt", "/space name.txt"},
      {"/backup", "/index.html"},
      {"/snapshots/abc123", "/index.html"},
      {"/assets/missing.js", "/index.html"},
      {"/.hidden", "/index.html"},
      {"/../index.html", "/index.html"},
  };
  for (const auto& [request, served] : cases) {
    const EmbeddedAsset* asset = findAsset(bundle, request);
    ASSERT_NE(asset, nullptr) << request;
    EXPECT_EQ(asset->path, served) << request;
  }
  EXPECT_EQ(findAsset(AssetBundle{}, "/"), nullptr);
}

TEST(DecompressAssetTest, RestoresTheBuildOutputByteForByte) {
  AssetBundle bundle = fixture();
  ASSERT_EQ(bundle.size(), 4u);  // the hidden file is left out
  for (const EmbeddedAsset& asset : bundle) {
    auto content = decompressAsset(asset);
    ASSERT_TRUE(content.has_value()) << asset.path;
    EXPECT_EQ(*content, readFixture(std::string(asset.path))) << asset.path;
  }
  EmbeddedAsset damaged = bundle.front();
  damaged.compressedSize /= 2;
  auto broken = decompressAsset(damaged);
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().message(), "embedded file " + std::string(damaged.path) + " is damaged");
}

TEST(MimeTypeForTest, ByExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-BlwNqkG2.js", "text/javascript"},
      {"/assets/index-k82_JHlI.css", "text/css"},
      {"/shield.svg", "image/svg+xml"},
      {"/icons/App.PNG", "image/png"},
      {"/fonts/inter.woff2", "font/woff2"},
      {"/assets/index.js.map", "application/json"},
      {"/v1.2/README", "application/octet-stream"},
      {"/archive.tar.zst", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(mimeTypeFor(path), type) << path;
}

}  // namespace
}  // namespace stashwick::desktop
