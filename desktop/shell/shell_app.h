// Builds the running desktop program from its configuration: the services, the
// setup hook that starts the daemon, the open_external command, the one window
// and the event loop.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

#include "app_config.h"
#include "assets.h"

namespace stashwick::desktop {

struct ShellOptions {
  AssetBundle assets;
  // The embedded page the window opens on; empty means the configured one.
  std::string startPath;
  // Extension points for a test build of the program; the shipped program
  // leaves them empty.
  std::function<void(WebKitWebContext*)> prepareContext;
  std::function<void(WebKitWebView*)> prepareWebView;
  std::vector<std::string> extraNavigationOrigins;
};

// Runs the program until its window closes; returns the exit status.
int runShell(const AppConfig& config, ShellOptions options);

}  // namespace stashwick::desktop
