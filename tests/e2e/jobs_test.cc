// `stashwick jobs` and its show, cancel and wait commands against a fake daemon.
#include <gmock/gmock.h>

#include "harness/cli_test.h"
#include "support/backend_down.h"

namespace stashwick::e2e {
namespace {

using ::testing::HasSubstr;
using json = nlohmann::json;

// The CLI's output shows only the first eight characters of this ID, "abc12345".
const std::string kJobId = "abc12345-6789";
const std::string kJobPath = "/api/v1/jobs/" + kJobId;
const std::string kStreamPath = kJobPath + "/progress";

// Builds a job body that has no timestamps or error. progress defaults to 0.
json job(const std::string& status, int progress = 0) {
  return {{"id", kJobId}, {"type", "backup"}, {"status", status}, {"progress", progress}};
}

// Serves the whole body as one 200 reply with the event-stream content type.
Reply events(std::string body) { return Reply::text(200, std::move(body), "text/event-stream"); }

class JobsTest : public CliTest {
 protected:
  // Every test starts with a healthy /api/v1/health reply, so the commands' daemon check passes
  // unless a test points them elsewhere.
  JobsTest() { daemon.on("GET", "/api/v1/health", Reply::json({{"status", "ok"}})); }

  // Builds a URL on a port taken from unusedPort, so connecting there fails as it would with no
  // daemon running.
  std::string down() const { return "http://127.0.0.1:" + std::to_string(unusedPort()); }
};

TEST_F(JobsTest, ListShowsATableAndCounts) {
  daemon.on("GET", "/api/v1/jobs",
            Reply::json(json::array(
                {{{"id", "job-a1b2c3d4e5"},
                  {"type", "backup"},
                  {"status", "in-progress"},
                  {"progress", 40}},
                 {{"id", "r1"}, {"type", "restore"}, {"status", "completed"}, {"progress", 100}},
                 {{"id", "job-777777777"}, {"type", "backup"}, {"status", "waiting"}}})));
  // The stray argument "extra" still gives exit 0 and the normal table.
  auto r = run({"jobs", "extra"});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  // IDs are cut to eight characters ("job-a1b2c3d4e5" becomes "job-a1b2", while "r1" is kept) and
  // "in-progress" shows as "running". A missing progress shows as 0%. The summary names only
  // running and completed: the waiting job is not counted.
  EXPECT_EQ(r.out,
            "ID        TYPE     STATUS     PROGRESS  ETA\n"
            "job-a1b2  backup   running    40%       --\n"
            "r1        restore  completed  100%      --\n"
            "job-7777  backup   waiting    0%        --\n"
            "\n"
            "1 running, 1 completed\n");
  EXPECT_EQ(r.err, "");

  // With --json the daemon's own ID and status come through unchanged.
  auto j = run({"jobs", "--json"});
  EXPECT_EQ(j.exitCode, 0) << describe(j);
  json listed = json::parse(j.out);
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0]["id"], "job-a1b2c3d4e5");
  EXPECT_EQ(listed[0]["status"], "in-progress");
}

TEST_F(JobsTest, EmptyListAndFailures) {
  daemon.on("GET", "/api/v1/jobs", Reply::json(json::array()));
  auto empty = run({"jobs"});
  EXPECT_EQ(empty.exitCode, 0) << describe(empty);
  // An empty list prints an info line instead of an empty table, and with --json it prints "[]".
  EXPECT_EQ(empty.out, "ℹ No active jobs\n");
  EXPECT_EQ(run({"jobs", "--json"}).out, "[]\n");

  // After this registration the route answers 500, and the API error is reported on standard error
  // with exit 1.
  daemon.on("GET", "/api/v1/jobs", Reply::error(500, "database locked"));
  auto failed = run({"jobs"});
  EXPECT_EQ(failed.exitCode, 1) << describe(failed);
  EXPECT_EQ(failed.err, "✗ failed to list jobs: API error 500: database locked\n");

  // Against a closed port, the list command prints the short hint on standard output and the
  // backend-down errors on standard error.
  auto gone = run({"jobs"}, {.backendUrl = down()});
  EXPECT_EQ(gone.exitCode, 1) << describe(gone);
  EXPECT_EQ(gone.out, testkit::kBackendDownShortHint);
  EXPECT_EQ(gone.err, testkit::kBackendDownErrors);
}

TEST_F(JobsTest, Show) {
  // Without started_at, Started shows the zero time "0001-01-01 00:00:00". No Completed line or
  // trailing blank line is printed.
  daemon.on("GET", kJobPath, Reply::json(job("in-progress", 40)));
  auto notStarted = run({"jobs", "show", kJobId});
  EXPECT_EQ(notStarted.exitCode, 0) << describe(notStarted);
  EXPECT_EQ(notStarted.out,
            "\nJob abc12345\n"
            "────────────\n"
            "\n"
            "  Type: backup\n"
            "  Status: running\n"
            "  Progress: 40%\n"
            "  Started: 0001-01-01 00:00:00\n");

  json failed = job("failed", 70);
  // The wall-clock times are printed as given, ignoring the +01:00 offset. The fraction ".5" is
  // dropped, giving 15:00:30. The job's error goes to standard error, after a blank line on
  // standard output.
  failed["started_at"] = "2024-03-09T14:05:00+01:00";
  failed["completed_at"] = "2024-03-09T15:00:30.5+01:00";
  failed["error"] = "disk full";
  daemon.on("GET", kJobPath, Reply::json(failed));
  auto ended = run({"jobs", "show", kJobId});
  EXPECT_EQ(ended.exitCode, 0) << describe(ended);
  EXPECT_EQ(ended.out,
            "\nJob abc12345\n"
            "────────────\n"
            "\n"
            "  Type: backup\n"
            "  Status: failed\n"
            "  Progress: 70%\n"
            "  Started: 2024-03-09 14:05:00\n"
            "  Completed: 2024-03-09 15:00:30\n"
            "\n");
  EXPECT_EQ(ended.err, "✗ disk full\n");

  auto asJson = run({"jobs", "show", kJobId, "--json"});
  EXPECT_EQ(json::parse(asJson.out)["error"], "disk full");

  daemon.on("GET", kJobPath, Reply::error(404, "job not found"));
  auto missing = run({"jobs", "show", kJobId});
  EXPECT_EQ(missing.exitCode, 1) << describe(missing);
  EXPECT_EQ(missing.err, "✗ failed to get job: API error 404: job not found\n");

  // The daemon check's failure comes back as it is, without the notice.
  auto gone = run({"jobs", "show", kJobId}, {.backendUrl = down()});
  EXPECT_EQ(gone.exitCode, 1) << describe(gone);
  EXPECT_EQ(gone.out, "");
  EXPECT_EQ(gone.err, "✗ cannot connect to backend daemon\n");
}

TEST_F(JobsTest, ArgumentCounts) {
  for (const char* sub : {"show", "cancel", "wait"}) {
    SCOPED_TRACE(sub);
    auto none = run({"jobs", sub});
    EXPECT_EQ(none.exitCode, 1) << describe(none);
    EXPECT_EQ(none.err, "Error: accepts 1 arg(s), received 0\n");
    auto two = run({"jobs", sub, "a", "b"});
    EXPECT_EQ(two.err, "Error: accepts 1 arg(s), received 2\n");
  }
  EXPECT_TRUE(daemon.requests().empty());
}

TEST_F(JobsTest, CancelAsksFirst) {
  daemon.on("POST", kJobPath + "/cancel", Reply::json({{"status", "cancelled"}}));
  struct Case {
    std::string answer;
    bool cancels;
  };
  // "y" or "yes" in any case confirms, with or without a newline ("Yes" has none). An empty line,
  // "n", "no", any other word or an input closed at once declines. Both outcomes exit 0.
  const Case cases[] = {
      {"y\n", true},  {"YES\n", true}, {"Yes", true},      {"\n", false},
      {"n\n", false}, {"no\n", false}, {"later\n", false}, {"", false},
  };
  size_t posts = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE("answer " + testing::PrintToString(c.answer));
    auto r = run({"jobs", "cancel", kJobId}, {.stdinText = c.answer});
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_EQ(r.out,
              "Cancel job abc12345? [y/N] " + std::string(c.cancels ? "✓ Job abc12345 cancelled\n"
                                                                    : "ℹ Cancellation aborted\n"));
    if (c.cancels) ++posts;
    // posts counts the confirming answers so far, so hits must grow by exactly one on each
    // confirming case and stay put otherwise.
    EXPECT_EQ(daemon.hits("POST", kJobPath + "/cancel"), posts);
  }
  // The cancel POST is sent with an empty body.
  EXPECT_EQ(daemon.requestsTo("POST", kJobPath + "/cancel").at(0).body, "");

  // When the daemon refuses a confirmed cancel, the command exits 1 and passes on the API error.
  daemon.on("POST", kJobPath + "/cancel", Reply::error(409, "job already finished"));
  auto refused = run({"jobs", "cancel", kJobId}, {.stdinText = "y\n"});
  EXPECT_EQ(refused.exitCode, 1) << describe(refused);
  EXPECT_EQ(refused.err, "✗ failed to cancel job: API error 409: job already finished\n");
}

TEST_F(JobsTest, WaitOnAFinishedJobDoesNotOpenTheStream) {
  struct Case {
    std::string status;
    int exitCode;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"completed", 0, "✓ Job abc12345 already completed\n", ""},
      {"failed", 1, "", "✗ job abc12345 failed\n"},
      {"cancelled", 1, "", "✗ job abc12345 cancelled\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    daemon.on("GET", kJobPath, Reply::json(job(c.status)));
    auto r = run({"jobs", "wait", kJobId});
    EXPECT_EQ(r.exitCode, c.exitCode) << describe(r);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_EQ(daemon.hits("GET", kStreamPath), 0u);
}

TEST_F(JobsTest, WaitFollowsTheEventStream) {
  daemon.on("GET", kJobPath, Reply::json(job("running", 5)));
  // The stream mixes CRLF and LF line ends, a comment line, an id-only block and a retry field.
  // Progress 50.5 and 50 together yield a single 50% update. The "status" event's 99 is not shown.
  // The two data lines of the 100 block are joined into one JSON value. "complete" ends the wait.
  daemon.on("GET", kStreamPath,
            events(": keep-alive\r\n"
                   "\r\n"
                   "id: 7\r\n"
                   "\r\n"
                   "retry: 1000\r\n"
                   "event: progress\r\n"
                   "data: {\"progress\": 10}\r\n"
                   "\r\n"
                   "event: progress\n"
                   "data: {\"progress\": 50.5}\n"
                   "\n"
                   "event: progress\n"
                   "data: {\"progress\": 50}\n"
                   "\n"
                   "event: status\n"
                   "data: {\"progress\": 99}\n"
                   "\n"
                   "event: progress\n"
                   "data: {\"progress\":\n"
                   "data: 100}\n"
                   "\n"
                   "event: complete\n"
                   "data: {}\n"
                   "\n"
                   // The daemon closes the stream in the middle of a block: dropped.
                   "event: error\n"
                   "data: {\"error\": \"late\"}\n"));
  // A 41-column pseudo-terminal is used, and --no-color keeps the expected bytes plain.
  auto r = run({"jobs", "wait", kJobId, "--no-color"}, {.terminalWidth = 41});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  // Each update starts with "\r" so it overwrites the previous one on the same line.
  EXPECT_EQ(r.out,
            "ℹ Waiting for job abc12345...\n"
            "\n"
            "\rProcessing... 10% \rProcessing... 50% \rProcessing... 100% \n"
            "\n"
            "✓ Job abc12345 completed!\n");
  EXPECT_EQ(r.err, "");

  auto streams = daemon.requestsTo("GET", kStreamPath);
  ASSERT_EQ(streams.size(), 1u);
  // The stream request carries the event-stream Accept header and no-cache.
  EXPECT_EQ(streams[0].header("Accept"), "text/event-stream");
  EXPECT_EQ(streams[0].header("Cache-Control"), "no-cache");

  // Not on a terminal, or too narrow: no progress line.
  auto narrow = run({"jobs", "wait", kJobId, "--no-color"}, {.terminalWidth = 40});
  // At 40 columns the surrounding blank lines stay but no "Processing..." text appears.
  EXPECT_EQ(narrow.out, "ℹ Waiting for job abc12345...\n\n\n✓ Job abc12345 completed!\n");
}

TEST_F(JobsTest, WaitReportsFailures) {
  daemon.on("GET", kJobPath, Reply::json(job("waiting")));
  const std::string waiting = "ℹ Waiting for job abc12345...\n\n";
  struct Case {
    const char* name;
    Reply stream;
    std::string out;
    std::string err;
  };
  // An error event's JSON message is shown indented and in the final error, while data that is not
  // JSON leaves the message empty. A refused stream skips the blank line that follows an opened
  // stream.
  const Case cases[] = {
      {"error event", events("event: error\ndata: {\"error\": \"quota exceeded\"}\n\n"),
       waiting + "\n", "✗ Job abc12345 failed\n✗   quota exceeded\n✗ job failed: quota exceeded\n"},
      {"error event that is not JSON", events("event: error\ndata: oops\n\n"), waiting + "\n",
       "✗ Job abc12345 failed\n✗ job failed: \n"},
      {"stream refused", Reply::text(404, "job not found"), waiting,
       "✗ failed to stream progress: stream failed: HTTP 404: job not found\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    daemon.on("GET", kStreamPath, c.stream);
    auto r = run({"jobs", "wait", kJobId});
    EXPECT_EQ(r.exitCode, 1) << describe(r);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }

  // When fetching the job fails, the command exits before the waiting message, with the API error.
  daemon.on("GET", kJobPath, Reply::error(404, "job not found"));
  auto missing = run({"jobs", "wait", kJobId});
  EXPECT_EQ(missing.exitCode, 1) << describe(missing);
  EXPECT_EQ(missing.err, "✗ failed to get job: API error 404: job not found\n");
}

}  // namespace
}  // namespace stashwick::e2e
