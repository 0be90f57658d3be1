// stashwick-web: the Quillmoor desktop program.
#include "app_config.h"
#include "assets.h"
#include "shell_app.h"

int main() {
  using namespace stashwick::desktop;
  std::span<const EmbeddedAsset> assets = embeddedWebAssets();
  // The shell runs with the configuration from appConfig and serves the web assets embedded in the
  // program.
  return runShell(appConfig(), {.assets = AssetBundle(assets.begin(), assets.end())});
}
