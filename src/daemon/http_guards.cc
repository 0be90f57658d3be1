/*
 * Checks each request in a fixed order: a non-loopback Host or a foreign Origin gets 403 with
 * Connection: close, OPTIONS gets 204 with preflight headers, paths outside kApiRoot get 404, and
 * the rest are routed, body methods without framing as kRouteWithoutBody. Every verdict carries
 * Cache-Control: no-store, and allowed origins get CORS headers.
 */
#include "daemon/http_guards.h"

#include "base/text.h"

namespace stashwick::daemon {

bool isLoopbackHostHeader(std::string_view host) {
  std::string h = toLower(host);
  std::string name;
  // A bracketed IPv6 literal keeps its brackets in `name`, so "[::1]:8080" gives "[::1]"; what
  // follows "]" must be empty or a colon with at least one digit.
  if (h.starts_with("[")) {
    size_t close = h.find(']');
    if (close == std::string::npos) return false;
    name = h.substr(0, close + 1);
    std::string rest = h.substr(close + 1);
    if (!rest.empty() && (rest.front() != ':' || rest.size() == 1 ||
                          rest.find_first_not_of("0123456789", 1) != std::string::npos)) {
      return false;
    }
  } else {
    // Without brackets the first colon starts the port: "localhost:" and "localhost:8a" are
    // refused, and an unbracketed "::1" is refused because ":1" is not all digits.
    size_t colon = h.find(':');
    name = h.substr(0, colon);
    if (colon != std::string::npos) {
      std::string port = h.substr(colon + 1);
      if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos) return false;
    }
  }
  return name == "127.0.0.1" || name == "localhost" || name == "[::1]";
}

bool isAllowedOrigin(std::string_view origin) {
  for (const char* allowed : kAllowedOrigins) {
    if (origin == allowed) return true;
  }
  return false;
}

bool isJsonContentType(std::string_view contentType) {
  // Only the text before the first ';' is compared, trimmed and lowercased, so "Application/JSON;
  // charset=utf-8" matches.
  std::string type = toLower(trimSpace(contentType.substr(0, contentType.find(';'))));
  return type == "application/json";
}

std::string GuardVerdict::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return value;
  }
  return {};
}

namespace {

GuardVerdict answer(GuardVerdict verdict, int status, std::string code, std::string message) {
  verdict.action = GuardVerdict::Action::kAnswer;
  verdict.status = status;
  verdict.code = std::move(code);
  verdict.message = std::move(message);
  return verdict;
}

bool isBodyMethod(std::string_view method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

}  // namespace

GuardVerdict guardRequest(const GuardRequest& request) {
  GuardVerdict verdict;
  // Added first so that refusals and preflights carry it too.
  verdict.headers.emplace_back("Cache-Control", "no-store");
  if (!isLoopbackHostHeader(request.host)) {
    verdict.headers.emplace_back("Connection", "close");
    return answer(std::move(verdict), 403, "FORBIDDEN_HOST",
                  "request refused: the Host header must name the local host (127.0.0.1, "
                  "localhost or [::1])");
  }
  if (request.origin && !isAllowedOrigin(*request.origin)) {
    verdict.headers.emplace_back("Connection", "close");
    return answer(
        std::move(verdict), 403, "FORBIDDEN_ORIGIN",
        "request refused: pages from " + quote(*request.origin) + " may not use this API");
  }
  if (request.origin) {
    // The origin, already checked, is echoed back; Vary: Origin keeps caches from reusing this
    // reply for another origin.
    verdict.headers.emplace_back("Access-Control-Allow-Origin", std::string(*request.origin));
    verdict.headers.emplace_back("Vary", "Origin");
    verdict.headers.emplace_back("Access-Control-Expose-Headers",
                                 "X-Artifact-SHA256, X-Artifact-Size");
  }
  if (request.method == "OPTIONS") {
    verdict.headers.emplace_back("Allow", "GET, POST, PUT, DELETE, OPTIONS");
    if (request.origin) {
      verdict.headers.emplace_back("Access-Control-Allow-Methods",
                                   "GET, POST, PUT, DELETE, OPTIONS");
      verdict.headers.emplace_back("Access-Control-Allow-Headers",
                                   "Content-Type, Accept, Cache-Control");
      verdict.headers.emplace_back("Access-Control-Max-Age", "600");
      // Answers a private-network preflight only for an allowed origin, since this sits inside the
      // origin branch.
      if (request.privateNetworkPreflight) {
        verdict.headers.emplace_back("Access-Control-Allow-Private-Network", "true");
      }
    }
    return answer(std::move(verdict), 204, "", "");
  }
  if (!request.path.starts_with(kApiRoot)) {
    return answer(std::move(verdict), 404, "NOT_FOUND", "not found: " + std::string(request.path));
  }
  // Only methods that may carry a body are checked; a GET without Content-Length stays kRoute.
  if (isBodyMethod(request.method) && !request.bodyFramed) {
    verdict.action = GuardVerdict::Action::kRouteWithoutBody;
  }
  return verdict;
}

}  // namespace stashwick::daemon
