/*
 * Registers the settings and schedule routes: each is a thin handler that reads a typed body with
 * readBody and passes it to the SettingsArea or the ScheduleArea. PUT /config reads its body
 * twice, once as a ConfigUpdateRequest and once as raw JSON for the repository member, which that
 * request type has no field for. Schedule routes take the schedule's name from the path and answer
 * with a small status object.
 */
#include "daemon/http_reply.h"
#include "daemon/routes.h"

namespace stashwick::daemon {
namespace {

using httplib::Request;
using httplib::Response;
using Json = api::Json;

// The repository member of PUT /config, which the record does not carry: absent or null
// leaves it alone. False when it is there but not a text (answered 400).
bool readRepository(const Request& req, Response& res, std::optional<std::string>& repository) {
  auto raw = api::parseJson(req.body);
  // A body that does not parse as an object only leaves repository unset; no second reply is sent
  // here.
  if (!raw || !raw->is_object()) return true;
  auto it = raw->find("repository");
  if (it == raw->end() || it->is_null()) return true;
  if (!it->is_string()) {
    sendError(res, 400, "BAD_REQUEST", "invalid request body: repository must be a text");
    return false;
  }
  repository = it->get<std::string>();
  return true;
}

void addScheduleRoutes(Router& router, ScheduleArea& schedules) {
  router.add("GET", "/schedules", [&schedules](const Request&, Response& res) {
    sendJson(res, 200, schedules.schedules());
  });
  router.add("POST", "/schedules", [&schedules](const Request& req, Response& res) {
    auto body = readBody<api::ScheduleCreateRequest>(req, res, true);
    if (!body) return;
    auto created = schedules.createSchedule(*body);
    if (!created) return sendError(res, created.error());
    // The reply echoes the name with surrounding whitespace trimmed, so "  nightly " comes back as
    // "nightly"; 201 marks the schedule as newly created.
    sendJson(res, 201, Json{{"status", "created"}, {"name", std::string(trimSpace(body->name))}});
  });
  router.add("PUT", "/schedules/([^/]+)", [&schedules](const Request& req, Response& res) {
    auto body = readBody<api::ScheduleUpdateRequest>(req, res, true);
    if (!body) return;
    // The name from the path is passed on exactly as it was matched.
    auto updated = schedules.updateSchedule(req.matches[1].str(), *body);
    if (!updated) return sendError(res, updated.error());
    sendJson(res, 200, Json{{"status", "updated"}});
  });
  router.add("DELETE", "/schedules/([^/]+)", [&schedules](const Request& req, Response& res) {
    auto deleted = schedules.deleteSchedule(req.matches[1].str());
    if (!deleted) return sendError(res, deleted.error());
    sendJson(res, 200, Json{{"status", "deleted"}});
  });
  router.add("POST", "/schedules/([^/]+)/trigger", [&schedules](const Request& req, Response& res) {
    auto job = schedules.triggerSchedule(req.matches[1].str());
    if (!job) return sendError(res, job.error());
    // The job id is given under both "id" and "job_id", as in the backup and restore start
    // replies.
    sendJson(res, 200, Json{{"status", "triggered"}, {"id", job->id}, {"job_id", job->id}});
  });
}

}  // namespace

void addSettingsRoutes(Router& router, SettingsArea& settings, ScheduleArea& schedules) {
  router.add("GET", "/mode",
             [&settings](const Request&, Response& res) { sendJson(res, 200, settings.mode()); });
  router.add("PUT", "/mode", [&settings](const Request& req, Response& res) {
    auto body = readBody<api::ModeUpdateRequest>(req, res, true);
    if (body) sendResult(res, settings.setMode(*body));
  });
  router.add("GET", "/paths",
             [&settings](const Request&, Response& res) { sendJson(res, 200, settings.paths()); });
  router.add("POST", "/paths", [&settings](const Request& req, Response& res) {
    auto body = readBody<api::PathAddRequest>(req, res, true);
    if (body) sendResult(res, settings.addPath(body->path));
  });
  router.add("DELETE", "/paths", [&settings](const Request& req, Response& res) {
    auto body = readBody<api::PathRemoveRequest>(req, res, true);
    if (body) sendResult(res, settings.removePath(body->path));
  });
  router.add("GET", "/config",
             [&settings](const Request&, Response& res) { sendJson(res, 200, settings.config()); });
  router.add("PUT", "/config", [&settings](const Request& req, Response& res) {
    auto body = readBody<api::ConfigUpdateRequest>(req, res, true);
    // readBody runs first, so a malformed body gets its error reply and readRepository never sees
    // it.
    if (!body) return;
    std::optional<std::string> repository;
    // When readRepository returns false it has already sent its own 400 reply.
    if (!readRepository(req, res, repository)) return;
    sendResult(res, settings.updateConfig(*body, repository));
  });
  router.add("GET", "/retention", [&settings](const Request&, Response& res) {
    sendJson(res, 200, settings.retention());
  });
  addScheduleRoutes(router, schedules);
}

}  // namespace stashwick::daemon
