/*
 * Formats server-sent events for JobEventStream: each carries the job version as its id, a name
 * and one JSON data line, ended by a blank line. next() chooses between a final error, the events
 * of a change or a keep-alive comment; changed() sends progress only when progress or status
 * differ from what was last sent, then the end event once the job is inactive.
 */
#include "daemon/http_event_stream.h"

#include "daemon/http_reply.h"

namespace stashwick::daemon {
namespace {

std::string sseEvent(const JobInfo& job, std::string_view name, const api::Json& data) {
  std::string out = "id: " + std::to_string(job.version) + "\nevent: ";
  out += name;
  out += "\ndata: ";
  out += api::dumpJson(data);
  out += "\n\n";
  return out;
}

std::string endEvent(const JobInfo& job) {
  if (job.status == job_status::kCompleted) return sseEvent(job, "complete", jobDetail(job));
  std::string message = job.error;
  if (job.status == job_status::kCancelled) {
    // A cancelled job with error "timeout" ends with "job cancelled: timeout"; another unfinished
    // job without error text gets "job " plus its status.
    message = message.empty() ? "job cancelled" : "job cancelled: " + message;
  } else if (message.empty()) {
    message = "job " + job.status;
  }
  return sseEvent(job, "error", api::Json{{"error", message}, {"status", job.status}});
}

}  // namespace

std::string JobEventStream::next(const std::optional<JobInfo>& current, bool stopping) {
  if (done_) return {};
  if (!current) {
    done_ = true;
    return "event: error\ndata: {\"error\":\"the job no longer exists\"}\n\n";
  }
  if (current->version > seen_) return changed(*current);
  if (stopping) {
    done_ = true;
    return "event: error\ndata: {\"error\":\"the daemon is shutting down\"}\n\n";
  }
  return ": keep-alive\n\n";
}

std::string JobEventStream::changed(const JobInfo& job) {
  seen_ = job.version;
  std::string out;
  if (job.progress != lastProgress_ || job.status != lastStatus_) {
    lastProgress_ = job.progress;
    lastStatus_ = job.status;
    out += sseEvent(
        job, "progress",
        api::Json{{"progress", job.progress}, {"status", job.status}, {"metadata", job.metadata}});
  }
  if (!job.active()) {
    done_ = true;
    out += endEvent(job);
  }
  return out;
}

}  // namespace stashwick::daemon
