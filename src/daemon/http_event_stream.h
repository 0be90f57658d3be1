// A job's progress as a server-sent event stream: "progress" whenever the progress or status
// changes, then one "complete" or "error" when the job ends, ": keep-alive" comments while
// nothing happens. The stream's states as a small machine fed with the job as it is now, so
// that what is sent can be tested without a connection.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "daemon/jobs.h"

namespace stashwick::daemon {

class JobEventStream {
 public:
  explicit JobEventStream(std::string jobId) : jobId_(std::move(jobId)) {}

  const std::string& jobId() const { return jobId_; }
  // The job version last sent on; wait for a newer one.
  uint64_t seen() const { return seen_; }
  // True once the last event was produced: close the stream.
  bool done() const { return done_; }

  // The text to send after a wait: `current` is the job now (nullopt: it no longer exists),
  // `stopping` whether the daemon shuts down. Empty when there is nothing to send.
  std::string next(const std::optional<JobInfo>& current, bool stopping);

 private:
  std::string changed(const JobInfo& job);

  std::string jobId_;
  uint64_t seen_ = 0;
  int64_t lastProgress_ = -1;
  std::string lastStatus_;
  bool done_ = false;
};

// How many event streams may be open at once, and whether the server is stopping.
class StreamGate {
 public:
  explicit StreamGate(int limit) : limit_(limit) {}
  // False when the limit is reached; otherwise the caller must call release() later.
  bool tryOpen() {
    if (open_.fetch_add(1) >= limit_) {
      --open_;
      return false;
    }
    return true;
  }
  void release() { --open_; }
  void stop() { stopping_ = true; }
  bool stopping() const { return stopping_; }

 private:
  int limit_;
  std::atomic<int> open_{0};
  std::atomic<bool> stopping_{false};
};

}  // namespace stashwick::daemon
