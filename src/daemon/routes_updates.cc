/*
 * Registers the update routes together with the service routes (Tor and server status, payments,
 * credentials), each a thin handler over UpdateArea or ServiceArea. The manifest and binary routes
 * serve the desktop updater: the manifest answers 204 when no update is available, and a binary is
 * sent whole, with its SHA-256 and size in headers.
 */
#include "daemon/http_reply.h"
#include "daemon/routes.h"

namespace stashwick::daemon {
namespace {

using httplib::Request;
using httplib::Response;
using Json = api::Json;

void addServiceRoutes(Router& router, ServiceArea& services) {
  router.add("GET", "/status/tor", [&services](const Request&, Response& res) {
    sendJson(res, 200, services.torStatus());
  });
  router.add("GET", "/status/server", [&services](const Request&, Response& res) {
    sendJson(res, 200, services.serverStatus());
  });
  router.add("POST", "/account/payment", [&services](const Request& req, Response& res) {
    auto body = readBody<api::PaymentRequest>(req, res, true);
    if (body) sendResult(res, services.createXmrPayment(*body));
  });
  router.add("POST", "/account/payment/ltc", [&services](const Request& req, Response& res) {
    auto body = readBody<api::LtcPaymentRequest>(req, res, true);
    if (body) sendResult(res, services.createLtcPayment(*body));
  });
  router.add("GET", "/account/payment/ltc/status", [&services](const Request&, Response& res) {
    sendResult(res, services.ltcPaymentStatus());
  });
  router.add("GET", "/account/payments", [&services](const Request&, Response& res) {
    sendJson(res, 200, services.paymentHistory());
  });
  router.add("GET", "/credentials", [&services](const Request&, Response& res) {
    sendResult(res, services.credentials());
  });
  router.add("POST", "/credentials/rotate", [&services](const Request&, Response& res) {
    sendResult(res, services.rotateCredentials());
  });
}

}  // namespace

void addUpdateRoutes(Router& router, UpdateArea& updates, ServiceArea& services) {
  addServiceRoutes(router, services);
  router.add("GET", "/updates/status",
             [&updates](const Request&, Response& res) { sendJson(res, 200, updates.state()); });
  router.add("POST", "/updates/check", [&updates](const Request& req, Response& res) {
    // Only the exact text "true" asks for an install; "1", "yes" or no parameter at all mean a
    // check alone.
    sendJson(res, 200, updates.check(req.get_param_value("install") == "true"));
  });
  router.add("GET", "/updates/config",
             [&updates](const Request&, Response& res) { sendJson(res, 200, updates.config()); });
  router.add("PUT", "/updates/config", [&updates](const Request& req, Response& res) {
    auto raw = api::parseJson(req.body);
    // auto_update has to be named explicitly, so a body of {} gets this 400 before readBody is
    // called.
    if (!raw || !raw->is_object() || !raw->contains("auto_update")) {
      return sendError(res, 400, "BAD_REQUEST",
                       "invalid request body: expected {\"auto_update\": true or false}");
    }
    auto body = readBody<api::AutoUpdateRequest>(req, res, true);
    if (body) sendResult(res, updates.setAutoUpdate(body->autoUpdate));
  });
  // The desktop updater's manifest. The simulation has no signed desktop package to offer,
  // so an available release lists no platforms and the updater installs nothing.
  router.add("GET", "/updates/latest.json", [&updates](const Request&, Response& res) {
    api::UpdateState state = updates.state();
    // When nothing newer is known, the reply has no manifest body at all.
    if (!state.updateAvailable) {
      res.status = 204;
      return;
    }
    sendJson(res, 200,
             Json{{"version", state.latestVersion},
                  {"notes", state.releaseNotesUrl},
                  {"pub_date", state.lastChecked},
                  {"platforms", Json::object()}});
  });
  router.add("GET", "/updates/binary/(.+)", [&updates](const Request& req, Response& res) {
    auto artifact = updates.releaseArtifact(req.matches[1].str());
    if (!artifact) return sendError(res, artifact.error());
    // The size header is the length of the bytes set as the body below; a 1 MiB artifact gives
    // "1048576".
    res.set_header("X-Artifact-SHA256", artifact->sha256);
    res.set_header("X-Artifact-Size", std::to_string(artifact->bytes.size()));
    res.status = 200;
    // The bytes are moved into the response, so the size header has to be taken before this line.
    res.set_content(std::move(artifact->bytes), "application/octet-stream");
  });
}

}  // namespace stashwick::daemon
