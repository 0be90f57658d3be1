/*
 * Turns the JSON bodies of maintenance requests into MaintenanceOptions and hands them to the
 * SnapshotArea, either to start a check, forget, prune or unlock job or to preview what a forget
 * would remove. maintenanceOptionsOf reads the retention policy, check's read_data flags and
 * unlock's remove_all, refusing any that belongs to another kind. Any parse or type error is
 * answered 400 INVALID_REQUEST before the area is called. The preview reads its body as a forget
 * and uses only the policy.
 */
#include "api/maintenance.h"
#include "daemon/http_reply.h"
#include "daemon/routes.h"

namespace stashwick::daemon {

using httplib::Request;
using httplib::Response;
using Json = api::Json;

namespace {

// The retention policy a request names ("keep_last", "keep_daily", "keep_weekly",
// "keep_monthly", "keep_yearly": whole numbers >= 0; "keep_tags": texts), or none.
Result<std::optional<ForgetPolicy>> forgetPolicyOf(const Json& body) {
  ForgetPolicy policy;
  bool named = false;
  // Each count member is paired with the policy field it fills, so the same checks run for all
  // five.
  const std::pair<const char*, int64_t*> counts[] = {
      {"keep_last", &policy.last},     {"keep_daily", &policy.daily},
      {"keep_weekly", &policy.weekly}, {"keep_monthly", &policy.monthly},
      {"keep_yearly", &policy.yearly},
  };
  for (const auto& [key, target] : counts) {
    auto it = body.find(key);
    if (it == body.end() || it->is_null()) continue;
    if (!it->is_number_integer() || it->get<int64_t>() < 0) {
      return fail(std::string("\"") + key + "\" must be a whole number of 0 or more");
    }
    *target = it->get<int64_t>();
    // A count of 0 is accepted but does not name a policy by itself: a body of only {"keep_last":
    // 0} yields no policy.
    named = named || *target > 0;
  }
  if (auto it = body.find("keep_tags"); it != body.end() && !it->is_null()) {
    if (!it->is_array()) return fail("\"keep_tags\" must be a list of tags");
    for (const Json& tag : *it) {
      // An empty tag text is refused just like a non-text.
      if (!tag.is_string() || tag.get<std::string>().empty()) {
        return fail("\"keep_tags\" must be a list of tags");
      }
      policy.tags.push_back(tag.get<std::string>());
    }
    named = named || !policy.tags.empty();
  }
  // With no positive count and no tag, the result is an empty optional, not an error.
  if (!named) return std::optional<ForgetPolicy>{};
  return std::optional<ForgetPolicy>{std::move(policy)};
}

Result<bool> flagOf(const Json& body, const char* key) {
  auto it = body.find(key);
  // An absent or null flag reads as false.
  if (it == body.end() || it->is_null()) return false;
  if (!it->is_boolean()) return fail(std::string("\"") + key + "\" must be true or false");
  return it->get<bool>();
}

// True for a member that is present with a non-null value, whatever its type.
bool names(const Json& body, const char* key) {
  auto it = body.find(key);
  return it != body.end() && !it->is_null();
}

// The members of a maintenance request for `kind`. A member that belongs to another kind is
// refused rather than ignored, so that no caller takes a check for a full one, or an unlock
// for a forced one, that never was. Members nobody knows are left alone.
Result<MaintenanceOptions> maintenanceOptionsOf(const std::string& kind, const std::string& text) {
  MaintenanceOptions options;
  // An empty or all-whitespace body gives default options for every kind, so these requests may be
  // sent without a body.
  if (trimSpace(text).empty()) return options;
  auto parsed = api::parseJson(text);
  if (!parsed || !parsed->is_object()) {
    return fail("invalid request body: " +
                (parsed ? std::string("expected a JSON object") : parsed.error().message()));
  }
  const Json& body = *parsed;
  const bool forgets = kind == "forget" || kind == "prune";
  auto policy = forgetPolicyOf(body);
  // Policy errors come before the kind check: {"keep_last": -1} on a check fails for the negative
  // number, not for the kind.
  if (!policy) return std::unexpected(policy.error());
  if (*policy && !forgets) return fail("a retention policy applies only to forget and prune");
  options.policy = std::move(*policy);

  auto readData = flagOf(body, "read_data");
  if (!readData) return std::unexpected(readData.error());
  if (names(body, "read_data_subset")) {
    auto it = body.find("read_data_subset");
    if (!it->is_string()) return fail("\"read_data_subset\" must be a text such as \"5%\"");
    options.check.readDataSubset = it->get<std::string>();
    if (auto problem = api::readDataSubsetProblem(options.check.readDataSubset)) {
      return fail(*problem);
    }
  }
  options.check.readData = *readData;
  // read_data false with no subset passes for any kind; read_data true, or a subset such as "5%",
  // on prune fails here.
  if ((options.check.readData || names(body, "read_data_subset")) && kind != "check") {
    return fail("\"read_data\" and \"read_data_subset\" apply only to check");
  }
  // Both given on a check are refused instead of letting one win.
  if (options.check.readData && !options.check.readDataSubset.empty()) {
    return fail("give \"read_data\" or \"read_data_subset\", not both");
  }

  auto removeAll = flagOf(body, "remove_all");
  if (!removeAll) return std::unexpected(removeAll.error());
  if (*removeAll && kind != "unlock") return fail("\"remove_all\" applies only to unlock");
  options.removeAll = *removeAll;
  return options;
}

}  // namespace

void addMaintenanceRoutes(Router& router, SnapshotArea& snapshots) {
  router.add("POST", "/maintenance/(check|prune|forget|unlock)",
             [&snapshots](const Request& req, Response& res) {
               const std::string kind = req.matches[1].str();
               auto options = maintenanceOptionsOf(kind, req.body);
               if (!options) {
                 return sendError(res, 400, "INVALID_REQUEST", options.error().message());
               }
               auto job = snapshots.startMaintenance(requestContext(), kind, *options);
               if (!job) return sendError(res, job.error());
               sendJson(res, 200, jobDetail(*job));
             });
  router.add("POST", "/maintenance/forget/preview",
             [&snapshots](const Request& req, Response& res) {
               // The preview applies forget's rules, so read_data or remove_all are refused here
               // too, and an empty body gives an empty policy.
               auto options = maintenanceOptionsOf("forget", req.body);
               if (!options) {
                 return sendError(res, 400, "INVALID_REQUEST", options.error().message());
               }
               sendResult(res, snapshots.previewForget(requestContext(), options->policy));
             });
}

}  // namespace stashwick::daemon
