/*
 * Turns results and errors into JSON replies. sendError with an Error picks a status and code,
 * falling back by error kind when the error carries none, and logs server-side failures. It then
 * hands off to the plain sendError, which wraps the message and code in an api::ErrorReply for
 * sendJson. jobDetail copies a JobInfo member by member into its API record.
 */
#include "daemon/http_reply.h"

#include "daemon/log.h"

namespace stashwick::daemon {
namespace {
// Ten minutes for a request's own work; each call of requestContext starts a fresh context with
// this budget.
constexpr auto kRequestBudget = std::chrono::minutes(10);
}  // namespace

void sendJson(httplib::Response& res, int status, const api::Json& body) {
  res.status = status;
  res.set_content(api::dumpJson(body), "application/json");
}

void sendError(httplib::Response& res, int status, std::string code, std::string message) {
  api::ErrorReply reply;
  reply.error = std::move(message);
  reply.code = std::move(code);
  sendJson(res, status, reply);
}

void sendError(httplib::Response& res, const Error& err) {
  int status = err.status();
  std::string code = err.code();
  // A status of 0 means the error carries none: a kNotFound error then answers 404 NOT_FOUND, and
  // an unknown kind answers 500 INTERNAL.
  if (status == 0) {
    if (err.is(ErrorKind::kNotFound)) {
      status = 404;
      code = "NOT_FOUND";
    } else if (err.is(ErrorKind::kDeadlineExceeded)) {
      status = 504;
      code = "TIMEOUT";
    } else {
      status = 500;
      code = "INTERNAL";
    }
  }
  if (status >= 500) logLine("error " + std::to_string(status) + ": " + err.message());
  sendError(res, status, code.empty() ? "ERROR" : code, err.message());
}

Context requestContext() { return Context::withTimeout(kRequestBudget); }

api::JobDetail jobDetail(const JobInfo& job) {
  api::JobDetail d;
  d.job.id = job.id;
  d.job.type = job.type;
  d.job.status = job.status;
  d.job.progress = job.progress;
  d.job.createdAt = job.createdAt;
  d.job.startedAt = job.startedAt;
  d.job.completedAt = job.completedAt;
  d.job.error = job.error;
  for (const auto& [key, value] : job.metadata.items()) d.job.metadata[key] = value;
  d.paths = api::List<std::string>(job.paths);
  return d;
}

}  // namespace stashwick::daemon
