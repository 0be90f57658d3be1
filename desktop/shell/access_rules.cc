#include "access_rules.h"

#include <glib.h>

#include <algorithm>

#include "base/text.h"

namespace stashwick::desktop {

std::string originOf(std::string_view uri) {
  std::string text(uri);
  GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  // An unparseable or relative address yields the empty origin, which all three checks reject.
  if (parsed == nullptr) return "";
  std::string origin;
  const char* host = g_uri_get_host(parsed);
  if (host != nullptr && *host != '\0') {
    origin = toLower(g_uri_get_scheme(parsed)) + "://" + toLower(host);
    if (int port = g_uri_get_port(parsed); port != -1) origin += ":" + std::to_string(port);
  }
  g_uri_unref(parsed);
  return origin;
}

bool isBridgeOrigin(const std::vector<Capability>& capabilities, std::string_view origin) {
  return !origin.empty() &&
         std::any_of(capabilities.begin(), capabilities.end(), [&](const Capability& c) {
           return std::find(c.origins.begin(), c.origins.end(), origin) != c.origins.end();
         });
}

bool mayNavigateTo(std::string_view uri, std::string_view appOrigin,
                   const std::vector<std::string>& extraOrigins) {
  // about: documents have no host and would get an empty origin, so they are let through before
  // parsing.
  if (uri.starts_with("about:")) return true;
  std::string origin = originOf(uri);
  if (origin.empty()) return false;
  return origin == appOrigin ||
         std::find(extraOrigins.begin(), extraOrigins.end(), origin) != extraOrigins.end();
}

bool isGranted(const std::vector<Capability>& capabilities, const CallSite& site,
               std::string_view command) {
  auto contains = [](const std::vector<std::string_view>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
  };
  if (site.origin.empty()) return false;
  // All three must match within one capability; a window named in one grant and a command named in
  // another do not combine into a permission.
  return std::any_of(capabilities.begin(), capabilities.end(), [&](const Capability& c) {
    return contains(c.windows, site.windowLabel) && contains(c.origins, site.origin) &&
           contains(c.commands, command);
  });
}

}  // namespace stashwick::desktop
