/*
 * Registers each API route with the HTTP server under /api/v1. Each handler is wrapped so that a
 * non-JSON body is refused with 415 before the handler runs. Each method is also kept with its
 * compiled pattern, so answerUnrouted can tell an unknown path (404) from a known path asked with
 * another method (405 with Allow).
 */
#include "daemon/http_router.h"

#include "daemon/http_guards.h"
#include "daemon/http_reply.h"

namespace stashwick::daemon {

void Router::add(const std::string& method, const std::string& path, Handler handler) {
  std::string pattern = "/api/v1" + path;
  Handler wrapped = [handler = std::move(handler)](const httplib::Request& req,
                                                   httplib::Response& res) {
    // The body has been read; a browser form or a stray client may not post other types.
    if (!req.body.empty() && !isJsonContentType(req.get_header_value("Content-Type"))) {
      sendError(res, 415, "UNSUPPORTED_MEDIA_TYPE",
                "request bodies must be JSON (Content-Type: application/json)");
      return;
    }
    handler(req, res);
  };
  // The path is later tested with regex_match, so a pattern must match the whole path, not just a
  // part of it.
  known_.push_back(Known{method, std::regex(pattern)});
  if (method == "GET") server_.Get(pattern, std::move(wrapped));
  if (method == "POST") server_.Post(pattern, std::move(wrapped));
  if (method == "PUT") server_.Put(pattern, std::move(wrapped));
  if (method == "DELETE") server_.Delete(pattern, std::move(wrapped));
}

void Router::answerUnrouted(const httplib::Request& req, httplib::Response& res) const {
  std::string allowed;
  for (const Known& route : known_) {
    // The find on the joined text keeps a method from being listed twice; GET and POST routes on
    // one path give "GET, POST".
    if (std::regex_match(req.path, route.pattern) &&
        allowed.find(route.method) == std::string::npos) {
      allowed += allowed.empty() ? route.method : ", " + route.method;
    }
  }
  if (!allowed.empty()) {
    res.set_header("Allow", allowed);
    sendError(res, 405, "METHOD_NOT_ALLOWED",
              "method " + req.method + " is not allowed for " + req.path);
  } else {
    sendError(res, 404, "NOT_FOUND", "not found: " + req.method + " " + req.path);
  }
}

}  // namespace stashwick::daemon
