/*
 * Holds the shell's fixed settings as one lazily built constant: identity, main window,
 * content-security policy, asset origin, daemon and updater addresses, and the access grants.
 * Almost every field is a string_view onto a literal or onto the constexpr command array, so the
 * views stay valid for the whole run. Several values must agree with each other: the window label
 * and the asset origin reappear inside the capability, and the daemon's address recurs in the
 * policy's connect-src, in the health URL and in the updater manifest URL.
 */
#include "app_config.h"

#include <iterator>

#ifndef STASHWICK_UPDATER_PUBLIC_KEY
#define STASHWICK_UPDATER_PUBLIC_KEY ""
#endif

namespace stashwick::desktop {

// Plain concatenation with no lower-casing and no port, so for pages to pass the access checks the
// configured scheme and host must already be lower-case and this result must equal both what
// originOf yields for the page and the origin listed in the capability.
std::string AssetOrigin::origin() const { return std::string(scheme) + "://" + std::string(host); }

// The path is appended verbatim with no separator added: url("/") gives the origin followed by
// "/", while a path without a leading slash would run straight into the host.
std::string AssetOrigin::url(std::string_view path) const { return origin() + std::string(path); }

namespace {

// Pages may fetch only from themselves and the daemon. Development builds also
// reach the web interface's development server; a release build does not, since
// any program on this machine could serve that address.
#ifdef STASHWICK_DEVELOPMENT
constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; connect-src 'self' http://127.0.0.1:62774 https://localhost:1212; "
    "style-src 'self' 'unsafe-inline'; img-src 'self' data:; script-src 'self'";
#else
// The connect-src address repeats daemonAddress; changing the daemon's port in only one of the two
// places leaves the interface's requests to the daemon blocked by the policy. 'unsafe-inline' is
// granted to styles only, so scripts load solely from the app's own origin.
constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; connect-src 'self' http://127.0.0.1:62774; "
    "style-src 'self' 'unsafe-inline'; img-src 'self' data:; script-src 'self'";
#endif

// Everything a page of the app may call. Commands listed here that this build
// does not provide answer "not supported"; anything not listed is refused.
constexpr std::string_view kGrantedCommands[] = {
    // application information
    "app:name",
    "app:version",
    "app:identifier",
    "app:bundle_type",
    "app:framework_version",
    "app:supports_multiple_windows",
    "app:register_listener",
    "app:remove_listener",
    // events
    "event:emit",
    "event:emit_to",
    "event:listen",
    "event:unlisten",
    // images
    "image:new",
    "image:from_bytes",
    "image:from_path",
    "image:rgba",
    "image:size",
    // menus
    "menu:create_default",
    "menu:append",
    "menu:prepend",
    "menu:insert",
    "menu:remove",
    "menu:remove_at",
    "menu:items",
    "menu:get",
    "menu:popup",
    "menu:text",
    "menu:set_text",
    "menu:set_icon",
    "menu:set_accelerator",
    "menu:is_checked",
    "menu:set_checked",
    "menu:is_enabled",
    "menu:set_enabled",
    "menu:set_as_app_menu",
    "menu:set_as_window_menu",
    "menu:set_as_help_menu",
    "menu:set_as_windows_menu",
    // paths
    "path:resolve",
    "path:resolve_directory",
    "path:normalize",
    "path:join",
    "path:dirname",
    "path:extname",
    "path:basename",
    "path:is_absolute",
    // resources
    "resources:close",
    // tray
    "tray:new",
    "tray:get_by_id",
    "tray:remove_by_id",
    "tray:set_icon",
    "tray:set_icon_as_template",
    "tray:set_menu",
    "tray:set_tooltip",
    "tray:set_title",
    "tray:set_visible",
    "tray:set_temp_dir_path",
    "tray:set_show_menu_on_left_click",
    // webviews
    "webview:list",
    "webview:position",
    "webview:size",
    "webview:toggle_devtools",
    // windows: read-only queries and toggle-maximize
    "window:list",
    "window:inner_position",
    "window:outer_position",
    "window:inner_size",
    "window:outer_size",
    "window:scale_factor",
    "window:current_monitor",
    "window:primary_monitor",
    "window:monitor_from_point",
    "window:available_monitors",
    "window:cursor_position",
    "window:title",
    "window:theme",
    "window:is_fullscreen",
    "window:is_minimized",
    "window:is_maximized",
    "window:is_focused",
    "window:is_decorated",
    "window:is_resizable",
    "window:is_maximizable",
    "window:is_minimizable",
    "window:is_closable",
    "window:is_visible",
    "window:is_enabled",
    "window:is_always_on_top",
    "window:toggle_maximize",
    // native dialogs: open and save only
    "dialog:open",
    "dialog:save",
    // notifications
    "notification:is_permission_granted",
    "notification:request_permission",
    "notification:check_permissions",
    "notification:notify",
    "notification:show",
    "notification:batch",
    "notification:cancel",
    "notification:cancel_all",
    "notification:create_channel",
    "notification:delete_channel",
    "notification:list_channels",
    "notification:get_pending",
    "notification:get_active",
    "notification:remove_active",
    "notification:register_action_types",
    "notification:register_listener",
    "notification:remove_listener",
    // process and shell service: open only
    "shell:open",
    // updater
    "updater:check",
    "updater:download",
    "updater:install",
    "updater:download_and_install",
    // the program's own commands
    "open_external",
    "service:status",
    "service:enable",
    "service:disable",
    "sidecar:status",
    "sidecar:retry",
    "key:save_copy",
};

}  // namespace

// A function-local static, built once on the first call even when callers race, so the returned
// reference stays valid until the program exits and every caller sees the same object.
const AppConfig& appConfig() {
  // Designated initializers must follow the member order declared in AppConfig and its nested
  // structs; fields not named here keep their defaults, such as the window's boolean flags. The
  // capabilities vector holds a single grant whose commands vector copies the views out of
  // kGrantedCommands, so editing that array is the only way to change what pages may call. Its
  // window "main" and origin must match window.label and the asset origin, otherwise
  // isBridgeOrigin and isGranted refuse every page and every command.
  static const AppConfig config{
      .identity =
          {
              .productName = "Quillmoor",
              .version = "0.9.1",
              .identifier = "com.stashwick.client",
              .packageName = "stashwick-web",
              .packageDescription = "Quillmoor Desktop Client",
          },
      .window =
          {
              .label = "main",
              .startPath = "/",
              .title = "Quillmoor",
              .width = 1200,
              .height = 800,
              .minWidth = 900,
              .minHeight = 600,
          },
      .contentSecurityPolicy = kContentSecurityPolicy,
      .assetOrigin = {.scheme = "stashwick", .host = "localhost"},
      .sidecarName = "stashwick-backend",
      .daemonAddress = "127.0.0.1:62774",
      .daemonHealthUrl = "http://127.0.0.1:62774/api/v1/health",
      .updater =
          {
              .manifestUrl = "http://127.0.0.1:62774/api/v1/updates/latest.json",
              .publicKey = STASHWICK_UPDATER_PUBLIC_KEY,
              .allowPlainHttp = true,
          },
      .capabilities = {{
          .identifier = "main-capability",
          .windows = {"main"},
          .origins = {"stashwick://localhost"},
          .commands = {std::begin(kGrantedCommands), std::end(kGrantedCommands)},
      }},
  };
  return config;
}

}  // namespace stashwick::desktop
