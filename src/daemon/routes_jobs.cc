/*
 * Registers the job routes: starting backups and restores through the JobArea, then listing,
 * looking up and cancelling jobs in its JobTable, and streaming one job's progress as server-sent
 * events. A progress stream needs a slot from the StreamGate, taken with tryOpen before the stream
 * is set up and given back by the content provider's release callback. Each stream waits on the
 * table for a change past what it has already seen, at most 15 seconds at a time.
 */
#include "daemon/http_reply.h"
#include "daemon/log.h"
#include "daemon/routes.h"
#include "daemon/validation.h"

namespace stashwick::daemon {
namespace {

using httplib::Request;
using httplib::Response;
using Json = api::Json;

// Upper bound of each waitForChange call, so a stream with no change still wakes every 15 seconds
// and calls next() with the current stopping flags.
constexpr auto kKeepAliveEvery = std::chrono::seconds(15);
// The only values accepted as the status filter of GET /jobs; an empty or absent filter lists
// every job.
const char* const kJobStatuses[] = {"pending", "running", "completed", "failed", "cancelled"};

// A job id in the path that is not one (malformed, ambiguous) is the client's mistake.
Error jobIdError(Error err) {
  // Errors that already carry an HTTP status, and not-found errors, pass unchanged; any other id
  // failure becomes 400 INVALID_ID.
  if (err.status() == 0 && !err.is(ErrorKind::kNotFound)) err.withStatus(400, "INVALID_ID");
  return err;
}

// The reply to a start request: the job under "id" (desktop) and "job_id" (command line).
template <typename Reply>
Json startReply(const JobInfo& job) {
  Reply r;
  r.started.jobId = job.id;
  r.started.status = job.status;
  r.started.progress = job.progress;
  // A job that has not started yet reports its creation time as its start time.
  r.started.startedAt = job.startedAt.isZero() ? job.createdAt : job.startedAt;
  // The extra members are added to the converted JSON, on top of what Reply itself serializes.
  Json j = r;
  j["type"] = job.type;
  j["created_at"] = job.createdAt;
  j["paths"] = job.paths;
  return j;
}

void streamProgress(JobTable& table, StreamGate& streams, const JobInfo& job, Response& res) {
  auto stream = std::make_shared<JobEventStream>(job.id);
  res.set_header("X-Accel-Buffering", "no");
  res.set_header("Cache-Control", "no-cache");
  res.set_chunked_content_provider(
      "text/event-stream",
      [&table, &streams, stream](size_t, httplib::DataSink& sink) {
        // The last event was already written on an earlier call, so the chunked reply is closed.
        if (stream->done()) {
          sink.done();
          return true;
        }
        auto current = table.waitForChange(
            stream->jobId(), stream->seen(),
            std::chrono::duration_cast<std::chrono::milliseconds>(kKeepAliveEvery));
        std::string out = stream->next(current, streams.stopping() || table.stopping());
        // A failed write means the client is gone; returning false makes httplib abandon the
        // reply.
        if (!out.empty() && !sink.write(out.data(), out.size())) return false;
        if (stream->done()) sink.done();
        return true;
      },
      [&streams](bool) { streams.release(); });
}

void addStartRoutes(Router& router, JobArea& jobs) {
  router.add("POST", "/backup/start", [&jobs](const Request& req, Response& res) {
    auto body = readBody<api::BackupRequest>(req, res, false);
    if (!body) return;
    auto job = jobs.startBackup(requestContext(), *body);
    if (!job) return sendError(res, job.error());
    sendJson(res, 200, startReply<api::BackupStartReply>(*job));
  });
  router.add("POST", "/restore/start", [&jobs](const Request& req, Response& res) {
    auto body = readBody<api::RestoreRequest>(req, res, true);
    if (!body) return;
    auto job = jobs.startRestore(requestContext(), *body);
    if (!job) return sendError(res, job.error());
    sendJson(res, 200, startReply<api::RestoreStartReply>(*job));
  });
}

}  // namespace

void addJobRoutes(Router& router, JobArea& jobs, StreamGate& streams) {
  addStartRoutes(router, jobs);
  JobTable& table = jobs.table();
  router.add("GET", "/jobs", [&table](const Request& req, Response& res) {
    std::string filter = req.get_param_value("status");
    if (!filter.empty() && !oneOf(filter, kJobStatuses)) {
      return sendError(res, 400, "BAD_REQUEST",
                       "invalid status filter " + quote(filter) +
                           ": expected pending, running, completed, failed or cancelled");
    }
    Json array = Json::array();
    for (const JobInfo& job : table.list(filter)) array.push_back(jobDetail(job));
    sendJson(res, 200, array);
  });
  router.add("GET", "/jobs/([^/]+)", [&table](const Request& req, Response& res) {
    auto job = table.find(req.matches[1].str());
    if (!job) return sendError(res, jobIdError(job.error()));
    sendJson(res, 200, jobDetail(*job));
  });
  router.add("POST", "/jobs/([^/]+)/cancel", [&table](const Request& req, Response& res) {
    auto job = table.cancel(req.matches[1].str());
    if (!job) return sendError(res, jobIdError(job.error()));
    logLine("job " + job->id.substr(0, 8) + " cancellation requested");
    Json reply = {{"id", job->id},
                  {"status", job->status == "cancelled" ? "cancelled" : "cancelling"}};
    sendJson(res, 200, reply);
  });
  router.add(
      "GET", "/jobs/([^/]+)/progress", [&table, &streams](const Request& req, Response& res) {
        auto job = table.find(req.matches[1].str());
        if (!job) return sendError(res, jobIdError(job.error()));
        // The slot is taken only after the job lookup succeeds, so an unknown id never holds one.
        if (!streams.tryOpen()) {
          return sendError(res, 503, "TOO_MANY_STREAMS", "too many open event streams; try later");
        }
        streamProgress(table, streams, *job, res);
      });
}

}  // namespace stashwick::daemon
