// Who may call the API, and how: the checks every request passes before it is routed. A local
// service without a login must accept only loopback host names (no DNS-rebinding page) and only
// the desktop's origins. Pure functions of the request's method, path and headers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace stashwick::daemon {

// Pages of these origins may call the API from a browser engine: the desktop shell's own
// scheme, and in development builds (cmake -DSTASHWICK_DEVELOPMENT=ON) also the web
// interface's development server, which any page on this machine could otherwise pose as.
#ifdef STASHWICK_DEVELOPMENT
inline constexpr const char* kAllowedOrigins[] = {"stashwick://localhost",
                                                  "https://localhost:1212"};
#else
inline constexpr const char* kAllowedOrigins[] = {"stashwick://localhost"};
#endif

inline constexpr std::string_view kApiRoot = "/api/v1/";

// Whether a Host header names the loopback host: 127.0.0.1, localhost or [::1], with or
// without a port. Anything else may be a DNS-rebinding page.
bool isLoopbackHostHeader(std::string_view host);
bool isAllowedOrigin(std::string_view origin);
// "application/json", with or without parameters such as "; charset=utf-8".
bool isJsonContentType(std::string_view contentType);

// What the guards see of a request.
struct GuardRequest {
  std::string_view method;
  std::string_view path;
  std::string_view host;
  std::optional<std::string_view> origin;  // absent: not sent from a browser page
  bool privateNetworkPreflight = false;    // Access-Control-Request-Private-Network was sent
  bool bodyFramed = false;                 // Content-Length or Transfer-Encoding was sent
};

// What to do with a request: answer it at once (a refusal or a preflight), route it, or route
// it with an empty body. A request without Content-Length or Transfer-Encoding has no body
// (RFC 9112, 6.3), but the HTTP library would wait for one until the connection closes.
struct GuardVerdict {
  enum class Action { kAnswer, kRoute, kRouteWithoutBody };
  Action action = Action::kRoute;
  int status = 0;    // kAnswer only
  std::string code;  // kAnswer with an error status only
  std::string message;
  // Added to the reply whatever the action.
  std::vector<std::pair<std::string, std::string>> headers;

  std::string header(std::string_view name) const;
};

GuardVerdict guardRequest(const GuardRequest& request);

}  // namespace stashwick::daemon
