/*
 * Serves GET and PUT /repository. PUT checks each member's type itself and passes a
 * RepositoryUpdate to the RepositoryArea, whose result becomes the reply. A malformed body or
 * member stops the request with 400 INVALID_REQUEST before the area is called.
 */
#include "daemon/backend_repository.h"
#include "daemon/http_reply.h"
#include "daemon/routes.h"

namespace stashwick::daemon {

using httplib::Request;
using httplib::Response;

namespace {

// An optional text member; false (and the reply sent) when it is there but not a text.
bool textMember(const api::Json& body, const char* name, std::optional<std::string>& out,
                Response& res) {
  auto it = body.find(name);
  // An absent or null member leaves out unchanged and counts as valid.
  if (it == body.end() || it->is_null()) return true;
  if (!it->is_string()) {
    sendError(res, 400, "INVALID_REQUEST",
              std::string("invalid request body: ") + name + " must be a text");
    return false;
  }
  out = it->get<std::string>();
  return true;
}

}  // namespace

void addRepositoryRoutes(Router& router, RepositoryArea& repository) {
  router.add("GET", "/repository", [&repository](const Request&, Response& res) {
    sendJson(res, 200, repository.repository());
  });
  router.add("PUT", "/repository", [&repository](const Request& req, Response& res) {
    auto body = api::parseJson(req.body);
    if (!body || !body->is_object()) {
      sendError(res, 400, "INVALID_REQUEST", "invalid request body: expected a JSON object");
      return;
    }
    RepositoryUpdate update;
    std::optional<std::string> location;
    // The || chain stops at the first bad member, so exactly one error reply is sent.
    if (!textMember(*body, "location", location, res) ||
        !textMember(*body, "username", update.username, res) ||
        !textMember(*body, "password", update.password, res) ||
        !textMember(*body, "cacert_pem", update.cacertPem, res)) {
      return;
    }
    // location must be given as a text; the other three members may be left out.
    if (!location) {
      sendError(res, 400, "INVALID_REQUEST", "invalid request body: location is required");
      return;
    }
    update.location = *location;
    // When create is absent or null, the update keeps RepositoryUpdate's own default.
    if (auto it = body->find("create"); it != body->end() && !it->is_null()) {
      if (!it->is_boolean()) {
        sendError(res, 400, "INVALID_REQUEST",
                  "invalid request body: create must be true or false");
        return;
      }
      update.create = it->get<bool>();
    }
    sendResult(res, repository.setRepository(requestContext(), update));
  });
}

}  // namespace stashwick::daemon
