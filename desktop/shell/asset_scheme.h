// Serves the embedded web interface from the app's own origin through a custom
// URI scheme registered as secure, every response carrying the content-security
// policy.
#pragma once

#include <webkit2/webkit2.h>

#include "app_config.h"
#include "assets.h"

namespace stashwick::desktop {

// `bundle` and `config` must outlive the context.
void registerAssetScheme(WebKitWebContext* context, const AppConfig& config,
                         const AssetBundle& bundle);

}  // namespace stashwick::desktop
