#include "daemon/http_reply.h"
#include "daemon/routes.h"

namespace stashwick::daemon {

using httplib::Request;
using httplib::Response;
using Json = api::Json;

namespace {

// The retention policy a forget or prune request names ("keep_last", "keep_daily", "keep_weekly",
// "keep_monthly", "keep_yearly": whole numbers >= 0; "keep_tags": texts), or none when the body
// names none. Other members are left alone.
Result<std::optional<ForgetPolicy>> forgetPolicyOf(const std::string& body) {
  if (trimSpace(body).empty()) return std::optional<ForgetPolicy>{};
  auto parsed = api::parseJson(body);
  if (!parsed || !parsed->is_object()) {
    return fail("invalid request body: " +
                (parsed ? std::string("expected a JSON object") : parsed.error().message()));
  }
  ForgetPolicy policy;
  bool named = false;
  const std::pair<const char*, int64_t*> counts[] = {
      {"keep_last", &policy.last},     {"keep_daily", &policy.daily},
      {"keep_weekly", &policy.weekly}, {"keep_monthly", &policy.monthly},
      {"keep_yearly", &policy.yearly},
  };
  for (const auto& [key, target] : counts) {
    auto it = parsed->find(key);
    if (it == parsed->end() || it->is_null()) continue;
    if (!it->is_number_integer() || it->get<int64_t>() < 0) {
      return fail(std::string("\"") + key + "\" must be a whole number of 0 or more");
    }
    *target = it->get<int64_t>();
    named = named || *target > 0;
  }
  if (auto it = parsed->find("keep_tags"); it != parsed->end() && !it->is_null()) {
    if (!it->is_array()) return fail("\"keep_tags\" must be a list of tags");
    for (const Json& tag : *it) {
      if (!tag.is_string() || tag.get<std::string>().empty()) {
        return fail("\"keep_tags\" must be a list of tags");
      }
      policy.tags.push_back(tag.get<std::string>());
    }
    named = named || !policy.tags.empty();
  }
  if (!named) return std::optional<ForgetPolicy>{};
  return std::optional<ForgetPolicy>{std::move(policy)};
}

}  // namespace

void addSnapshotRoutes(Router& router, SnapshotArea& snapshots) {
  router.add("POST", "/maintenance/(check|prune|forget|unlock)",
             [&snapshots](const Request& req, Response& res) {
               auto policy = forgetPolicyOf(req.body);
               if (!policy) return sendError(res, 400, "INVALID_REQUEST", policy.error().message());
               auto job =
                   snapshots.startMaintenance(requestContext(), req.matches[1].str(), *policy);
               if (!job) return sendError(res, job.error());
               sendJson(res, 200, jobDetail(*job));
             });
  router.add("GET", "/snapshots", [&snapshots](const Request&, Response& res) {
    auto list = snapshots.snapshots(requestContext());
    if (!list) return sendError(res, list.error());
    Json array = Json::array();
    for (const auto& snapshot : *list) array.push_back(snapshot);
    sendJson(res, 200, array);
  });
  router.add("GET", "/snapshots/([^/]+)/files", [&snapshots](const Request& req, Response& res) {
    sendResult(res, snapshots.files(requestContext(), req.matches[1].str(),
                                    req.has_param("path") ? req.get_param_value("path") : "/"));
  });
  router.add(
      "GET", "/snapshots/([^/]+)/diff/([^/]+)", [&snapshots](const Request& req, Response& res) {
        sendResult(res,
                   snapshots.diff(requestContext(), req.matches[1].str(), req.matches[2].str()));
      });
  router.add("GET", "/snapshots/(.+)", [&snapshots](const Request& req, Response& res) {
    sendResult(res, snapshots.snapshot(requestContext(), req.matches[1].str()));
  });
  router.add("DELETE", "/snapshots/(.+)", [&snapshots](const Request& req, Response& res) {
    auto deleted = snapshots.deleteSnapshot(requestContext(), req.matches[1].str());
    if (!deleted) return sendError(res, deleted.error());
    res.status = 204;
  });
}

}  // namespace stashwick::daemon
