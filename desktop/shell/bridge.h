// The script bridge: the page calls window.__STASHWICK_IPC__.invoke(command, args)
// (also reachable as window.__STASHWICK_INTERNALS__) and gets a Promise; the call
// travels as JSON to the native side, which checks it against the access rules
// before anything runs.
//
// Only pages of an origin named by the access rules get the bridge: the page-side
// object is injected into those pages alone, and the message channel itself
// lives in an isolated script world that other pages cannot reach.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "command_registry.h"

namespace stashwick::desktop {

struct BridgeRequest {
  Json id;
  std::string command;
  Json args;  // an object; absent or null arguments become {}
};

Result<BridgeRequest> parseBridgeRequest(std::string_view text);

// {"id":…,"ok":true,"value":…} or {"id":…,"ok":false,"error":"…"}
std::string bridgeReply(const Json& id, const Result<Json>& result);

// Everything a bridge of one window needs; must outlive the window's web view.
struct BridgeEndpoint {
  const CommandRegistry* registry = nullptr;
  std::string windowLabel;
  CommandContext context;
};

// Adds the page-side scripts and the message channel to the web view's
// content manager. Call before the first page loads.
void installBridge(WebKitUserContentManager* manager, BridgeEndpoint* endpoint);

}  // namespace stashwick::desktop
