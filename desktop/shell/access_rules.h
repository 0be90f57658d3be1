// The access rules as data: which commands a page may invoke, decided by the
// window that shows it, the page's origin and the command's name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app_config.h"

namespace stashwick::desktop {

struct CallSite {
  std::string_view windowLabel;
  std::string_view origin;  // "scheme://host[:port]", empty when the page has none
};

// "scheme://host[:port]" of an absolute address, lower-cased; empty when the
// address has no host (data:, about:blank, garbage).
std::string originOf(std::string_view uri);

// True when some capability names the origin: only such pages get the bridge.
bool isBridgeOrigin(const std::vector<Capability>& capabilities, std::string_view origin);

// Whether the window may show `uri`: pages of the app's own origin and about:
// documents, plus the extra origins a test build names. Anything else (a
// dropped file, a stray link) would replace the interface with no way back.
bool mayNavigateTo(std::string_view uri, std::string_view appOrigin,
                   const std::vector<std::string>& extraOrigins);

bool isGranted(const std::vector<Capability>& capabilities, const CallSite& site,
               std::string_view command);

}  // namespace stashwick::desktop
