/*
 * Registers the snapshot routes: each handler passes the snapshot ids from the path to the
 * SnapshotArea and replies with its result or its error.
 */
#include "daemon/http_reply.h"
#include "daemon/routes.h"

namespace stashwick::daemon {

using httplib::Request;
using httplib::Response;
using Json = api::Json;

void addSnapshotRoutes(Router& router, SnapshotArea& snapshots) {
  router.add("GET", "/snapshots", [&snapshots](const Request&, Response& res) {
    auto list = snapshots.snapshots(requestContext());
    if (!list) return sendError(res, list.error());
    Json array = Json::array();
    for (const auto& snapshot : *list) array.push_back(snapshot);
    sendJson(res, 200, array);
  });
  router.add("GET", "/snapshots/([^/]+)/files", [&snapshots](const Request& req, Response& res) {
    // Without a path parameter, the listing is of the snapshot's root "/".
    sendResult(res, snapshots.files(requestContext(), req.matches[1].str(),
                                    req.has_param("path") ? req.get_param_value("path") : "/"));
  });
  router.add(
      "GET", "/snapshots/([^/]+)/diff/([^/]+)", [&snapshots](const Request& req, Response& res) {
        sendResult(res,
                   snapshots.diff(requestContext(), req.matches[1].str(), req.matches[2].str()));
      });
  // (.+) also matches ids that contain slashes, so a files or diff URL would fit this pattern too;
  // it is added after those two routes.
  router.add("GET", "/snapshots/(.+)", [&snapshots](const Request& req, Response& res) {
    sendResult(res, snapshots.snapshot(requestContext(), req.matches[1].str()));
  });
  router.add("DELETE", "/snapshots/(.+)", [&snapshots](const Request& req, Response& res) {
    auto deleted = snapshots.deleteSnapshot(requestContext(), req.matches[1].str());
    if (!deleted) return sendError(res, deleted.error());
    // A successful delete replies 204 with no body.
    res.status = 204;
  });
}

}  // namespace stashwick::daemon
