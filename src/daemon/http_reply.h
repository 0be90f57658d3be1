// Answering API requests: JSON replies, errors as {"error", "code"}, request bodies decoded
// into records, and the API form of a job.
#pragma once

#include <httplib.h>

#include <optional>
#include <string>

#include "api/desktop_records.h"
#include "api/records.h"
#include "base/context.h"
#include "base/error.h"
#include "base/text.h"
#include "daemon/jobs.h"

namespace stashwick::daemon {

void sendJson(httplib::Response& res, int status, const api::Json& body);
void sendError(httplib::Response& res, int status, std::string code, std::string message);
// An error's own status and code; without them 404, 504 or 500 by its kind.
void sendError(httplib::Response& res, const Error& err);

template <typename T>
void sendResult(httplib::Response& res, const Result<T>& result) {
  if (result) {
    sendJson(res, 200, api::Json(*result));
  } else {
    sendError(res, result.error());
  }
}

// The budget of a request's own work (not of the jobs it starts).
Context requestContext();

// Decodes the body into a record; an empty body gives the record's defaults unless required.
template <typename T>
std::optional<T> readBody(const httplib::Request& req, httplib::Response& res, bool required) {
  if (trimSpace(req.body).empty()) {
    if (required) {
      sendError(res, 400, "BAD_REQUEST", "a JSON request body is required");
      return std::nullopt;
    }
    return T{};
  }
  auto parsed = api::parseJson(req.body);
  if (!parsed || !parsed->is_object()) {
    sendError(res, 400, "BAD_REQUEST",
              "invalid request body: " +
                  (parsed ? std::string("expected a JSON object") : parsed.error().message()));
    return std::nullopt;
  }
  T out{};
  if (auto read = api::readValue(*parsed, out, "body"); !read) {
    sendError(res, 400, "BAD_REQUEST", "invalid request body: " + read.error().message());
    return std::nullopt;
  }
  return out;
}

api::JobDetail jobDetail(const JobInfo& job);

}  // namespace stashwick::daemon
