// The request guards as a table: what each request gets before any route sees it.
#include <gtest/gtest.h>

#include "daemon/http_guards.h"

namespace stashwick::daemon {
namespace {

using Action = GuardVerdict::Action;

// One row of the table. status and code are checked only when the expected action is kAnswer.
struct GuardCase {
  const char* name;
  GuardRequest request;
  Action action;
  int status;
  const char* code;
  // Headers the reply must carry ("" for must not carry).
  std::vector<std::pair<const char*, const char*>> headers;
};

// Defaults describe an ordinary local request: a loopback Host with a port, no Origin header, a
// framed body and no private-network request. The parameters put framed before privateNetwork, but
// the struct takes them the other way round.
GuardRequest req(std::string_view method, std::string_view path,
                 std::string_view host = "127.0.0.1:8080",
                 std::optional<std::string_view> origin = std::nullopt, bool framed = true,
                 bool privateNetwork = false) {
  return GuardRequest{method, path, host, origin, privateNetwork, framed};
}

TEST(Guards, RequestTable) {
  // The rows cover these rules. Host is checked before Origin. An empty Origin still counts as an
  // Origin. The desktop origin gets CORS headers. OPTIONS is answered with 204 whether or not an
  // Origin is present. Paths outside /api/ get 404. A POST or DELETE with no body framing is
  // routed without a body, while a GET is routed as usual.
  const GuardCase cases[] = {
      {"plain GET",
       req("GET", "/api/v1/status"),
       Action::kRoute,
       0,
       "",
       {{"Cache-Control", "no-store"}, {"Access-Control-Allow-Origin", ""}}},
      {"foreign host",
       req("GET", "/api/v1/status", "evil.example"),
       Action::kAnswer,
       403,
       "FORBIDDEN_HOST",
       {{"Connection", "close"}, {"Cache-Control", "no-store"}}},
      {"host checked before origin",
       req("GET", "/api/v1/status", "evil.example", "https://evil.example"),
       Action::kAnswer,
       403,
       "FORBIDDEN_HOST",
       {}},
      {"foreign origin",
       req("POST", "/api/v1/backup/start", "localhost", "https://evil.example"),
       Action::kAnswer,
       403,
       "FORBIDDEN_ORIGIN",
       {{"Connection", "close"}, {"Access-Control-Allow-Origin", ""}}},
      {"empty origin is still an origin",
       req("GET", "/api/v1/status", "localhost", ""),
       Action::kAnswer,
       403,
       "FORBIDDEN_ORIGIN",
       {}},
      {"desktop origin",
       req("GET", "/api/v1/status", "[::1]:9", "stashwick://localhost"),
       Action::kRoute,
       0,
       "",
       {{"Access-Control-Allow-Origin", "stashwick://localhost"},
        {"Vary", "Origin"},
        {"Access-Control-Expose-Headers", "X-Artifact-SHA256, X-Artifact-Size"}}},
      {"preflight with origin",
       req("OPTIONS", "/api/v1/backup/start", "localhost", "stashwick://localhost", true, true),
       Action::kAnswer,
       204,
       "",
       {{"Allow", "GET, POST, PUT, DELETE, OPTIONS"},
        {"Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS"},
        {"Access-Control-Allow-Headers", "Content-Type, Accept, Cache-Control"},
        {"Access-Control-Max-Age", "600"},
        {"Access-Control-Allow-Private-Network", "true"}}},
      {"preflight without origin",
       req("OPTIONS", "/anything"),
       Action::kAnswer,
       204,
       "",
       {{"Allow", "GET, POST, PUT, DELETE, OPTIONS"}, {"Access-Control-Allow-Methods", ""}}},
      {"outside the API", req("GET", "/index.html"), Action::kAnswer, 404, "NOT_FOUND", {}},
      {"POST without framing",
       req("POST", "/api/v1/credentials/rotate", "localhost", {}, false),
       Action::kRouteWithoutBody,
       0,
       "",
       {}},
      {"DELETE without framing",
       req("DELETE", "/api/v1/snapshots/ab12", "localhost", {}, false),
       Action::kRouteWithoutBody,
       0,
       "",
       {}},
      {"GET without framing",
       req("GET", "/api/v1/jobs", "localhost", {}, false),
       Action::kRoute,
       0,
       "",
       {}},
      {"POST with framing", req("POST", "/api/v1/paths"), Action::kRoute, 0, "", {}},
  };
  for (const GuardCase& c : cases) {
    // SCOPED_TRACE puts the case name on every failure reported inside this loop iteration.
    SCOPED_TRACE(c.name);
    GuardVerdict v = guardRequest(c.request);
    EXPECT_EQ(v.action, c.action);
    if (c.action == Action::kAnswer) {
      EXPECT_EQ(v.status, c.status);
      EXPECT_EQ(v.code, c.code);
      // A message is present exactly when the status is 400 or more. The 204 preflight answers
      // carry none, and every refusal says why.
      EXPECT_EQ(v.message.empty(), c.status < 400);
    }
    // header() returns "" for a header the verdict does not set, so a row pairing a name with ""
    // asserts that the header is absent.
    for (const auto& [name, value] : c.headers) EXPECT_EQ(v.header(name), value) << name;
  }
}

TEST(Guards, RefusalsSayWhy) {
  // The Host refusal lists the accepted local names. The Origin refusal quotes the rejected
  // origin. A path outside the API is echoed back in its not-found message.
  EXPECT_EQ(guardRequest(req("GET", "/api/v1/status", "evil.example")).message,
            "request refused: the Host header must name the local host (127.0.0.1, localhost "
            "or [::1])");
  EXPECT_EQ(guardRequest(req("GET", "/api/v1/status", "localhost", "http://x")).message,
            "request refused: pages from \"http://x\" may not use this API");
  EXPECT_EQ(guardRequest(req("GET", "/favicon.ico")).message, "not found: /favicon.ico");
}

}  // namespace
}  // namespace stashwick::daemon
