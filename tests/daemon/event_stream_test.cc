// The job event stream's states: what is sent for each state of the job it follows.
#include <gtest/gtest.h>

#include "daemon/http_event_stream.h"

namespace stashwick::daemon {
namespace {

// Builds a job in the given state with a fixed id and type "backup". The version is what the
// stream compares to decide whether anything is new, and it becomes the `id:` line of each event.
JobInfo job(uint64_t version, std::string_view status, int64_t progress, std::string error = {}) {
  JobInfo j;
  j.id = "0123456789abcdef0123456789abcdef";
  j.type = "backup";
  j.status = status;
  j.progress = progress;
  j.version = version;
  j.error = std::move(error);
  return j;
}

// Gives the exact text of one progress event: an `id:` line from the version, the event name, JSON
// data holding progress, status and empty metadata, and a closing blank line. For example, (3,
// "running", 40) gives "id: 3\nevent: progress\ndata:
// {\"progress\":40,\"status\":\"running\",\"metadata\":{}}\n\n".
std::string progressEvent(uint64_t version, std::string_view status, int64_t progress) {
  return "id: " + std::to_string(version) +
         "\nevent: progress\ndata: {\"progress\":" + std::to_string(progress) + ",\"status\":\"" +
         std::string(status) + "\",\"metadata\":{}}\n\n";
}

// The version decides what is new. The same version again gets only a keep-alive comment. A newer
// version whose progress and status are unchanged sends an empty string but still moves seen()
// forward, here from 1 to 2.
TEST(JobEventStream, FollowsAJobToItsEnd) {
  JobEventStream stream("0123");
  EXPECT_EQ(stream.next(job(1, "running", 0), false), progressEvent(1, "running", 0));
  EXPECT_EQ(stream.seen(), 1u);
  // Nothing new: a keep-alive comment.
  EXPECT_EQ(stream.next(job(1, "running", 0), false), ": keep-alive\n\n");
  // A newer version with the same figures (metadata only) sends nothing.
  EXPECT_EQ(stream.next(job(2, "running", 0), false), "");
  EXPECT_EQ(stream.seen(), 2u);
  EXPECT_EQ(stream.next(job(3, "running", 40), false), progressEvent(3, "running", 40));
  EXPECT_FALSE(stream.done());

  // A terminal state sends two frames in one string: the progress frame first, then a complete
  // event, both under id 4. Once done() is true, every later call returns an empty string.
  std::string end = stream.next(job(4, "completed", 100), false);
  EXPECT_TRUE(end.starts_with(progressEvent(4, "completed", 100))) << end;
  EXPECT_NE(end.find("id: 4\nevent: complete\ndata: {"), std::string::npos) << end;
  EXPECT_NE(end.find("\"status\":\"completed\""), std::string::npos) << end;
  EXPECT_TRUE(stream.done());
  EXPECT_EQ(stream.next(job(5, "completed", 100), false), "");
}

// For a failed job, the stored error replaces "job failed". For a cancelled job, the stored error
// is added after "job cancelled: ". With no stored error, the plain fallback is used.
TEST(JobEventStream, EndsWithAnErrorEvent) {
  struct Case {
    JobInfo last;
    std::string data;
  };
  const Case cases[] = {
      {job(7, "failed", 10, "restic failed"), R"({"error":"restic failed","status":"failed"})"},
      {job(7, "failed", 10), R"({"error":"job failed","status":"failed"})"},
      {job(7, "cancelled", 10), R"({"error":"job cancelled","status":"cancelled"})"},
      {job(7, "cancelled", 10, "shut down"),
       R"({"error":"job cancelled: shut down","status":"cancelled"})"},
  };
  for (const Case& c : cases) {
    JobEventStream stream(c.last.id);
    // A running update comes first, so the terminal update at version 7 is new and gets both its
    // progress frame and its error frame.
    EXPECT_EQ(stream.next(job(6, "running", 10), false), progressEvent(6, "running", 10));
    EXPECT_EQ(stream.next(c.last, false), progressEvent(7, c.last.status, 10) +
                                              "id: 7\nevent: error\ndata: " + c.data + "\n\n");
    EXPECT_TRUE(stream.done());
  }
}

TEST(JobEventStream, GoneJobAndShutdownEndTheStream) {
  JobEventStream gone("0123");
  // A job that is gone gets an error frame with no `id:` line, and the stream ends.
  EXPECT_EQ(gone.next(std::nullopt, false),
            "event: error\ndata: {\"error\":\"the job no longer exists\"}\n\n");
  EXPECT_TRUE(gone.done());

  JobEventStream stopping("0123");
  // With the shutdown flag set, a new version still sends its progress. Only when nothing is new
  // does the shutdown error replace the keep-alive and end the stream.
  EXPECT_EQ(stopping.next(job(1, "running", 5), true), progressEvent(1, "running", 5));
  EXPECT_FALSE(stopping.done());
  EXPECT_EQ(stopping.next(job(1, "running", 5), true),
            "event: error\ndata: {\"error\":\"the daemon is shutting down\"}\n\n");
  EXPECT_TRUE(stopping.done());
}

TEST(StreamGate, LimitsOpenStreams) {
  // Allows at most two open streams at once. release() frees one slot. stop() only sets the
  // stopping flag and does not change the count.
  StreamGate gate(2);
  EXPECT_TRUE(gate.tryOpen());
  EXPECT_TRUE(gate.tryOpen());
  EXPECT_FALSE(gate.tryOpen());
  gate.release();
  EXPECT_TRUE(gate.tryOpen());
  EXPECT_FALSE(gate.stopping());
  gate.stop();
  EXPECT_TRUE(gate.stopping());
}

}  // namespace
}  // namespace stashwick::daemon
