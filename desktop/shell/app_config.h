// The desktop program's fixed configuration: everything that makes this shell
// Quillmoor rather than some other webview program, compiled into the executable.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace stashwick::desktop {

struct Identity {
  std::string_view productName;
  std::string_view version;
  std::string_view identifier;
  std::string_view packageName;
  std::string_view packageDescription;
};

struct WindowConfig {
  std::string_view label;
  std::string_view startPath;  // the embedded page the window opens on
  std::string_view title;
  int width = 0;
  int height = 0;
  int minWidth = 0;
  int minHeight = 0;
  bool centered = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorated = true;
  bool shadow = true;
  bool visible = true;
  bool focused = true;
  bool fullscreen = false;
  bool maximized = false;
  bool transparent = false;
  bool alwaysOnTop = false;
  bool visibleOnAllWorkspaces = false;
  bool skipTaskbar = false;
  bool fileDropEnabled = true;
  bool zoomHotkeysEnabled = false;
};

// Where the embedded interface is served from: scheme://host is the page's origin.
struct AssetOrigin {
  std::string_view scheme;
  std::string_view host;
  std::string origin() const;  // "stashwick://localhost"
  std::string url(std::string_view path) const;
};

struct UpdaterConfig {
  std::string_view manifestUrl;
  std::string_view publicKey;  // Base64 of a minisign public-key file; set per release build
  bool allowPlainHttp = true;
};

// One grant of the access rules: pages of these origins, shown in windows with
// these labels, may invoke exactly these commands.
struct Capability {
  std::string_view identifier;
  std::vector<std::string_view> windows;
  std::vector<std::string_view> origins;
  std::vector<std::string_view> commands;
};

struct AppConfig {
  Identity identity;
  WindowConfig window;
  std::string_view contentSecurityPolicy;
  AssetOrigin assetOrigin;
  std::string_view sidecarName;    // looked up next to the running executable
  std::string_view daemonAddress;  // "host:port" the daemon listens on
  std::string_view daemonHealthUrl;
  UpdaterConfig updater;
  std::vector<Capability> capabilities;
};

const AppConfig& appConfig();

}  // namespace stashwick::desktop
