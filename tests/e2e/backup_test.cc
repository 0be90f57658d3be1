// `stashwick backup` against a fake daemon: the request, the dry run, the
// progress line, the outcomes and a daemon that goes away mid-job.
#include <gmock/gmock.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "harness/cli_test.h"
#include "support/backend_down.h"

namespace stashwick::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using json = nlohmann::json;
using namespace std::chrono_literals;

// Poll path for job-1, the id named by each start reply in this file.
const std::string kJobPath = "/api/v1/jobs/job-1";

// Builds a job record for the poll route. The error member is added only when non-empty, so the
// "failed without a reason" case sends none at all.
json job(const std::string& status, int progress, const std::string& error = "") {
  json j = {{"id", "job-1"}, {"type", "backup"}, {"status", status}, {"progress", progress}};
  if (!error.empty()) j["error"] = error;
  return j;
}

// Health answers ok and the start endpoint names job-1 under both "id" and "job_id". Tests install
// the poll reply themselves.
class BackupTest : public CliTest {
 protected:
  BackupTest() {
    daemon.on("GET", "/api/v1/health", Reply::json({{"status", "ok"}}));
    daemon.on("POST", "/api/v1/backup/start",
              Reply::json({{"status", "triggered"}, {"id", "job-1"}, {"job_id", "job-1"}}));
  }
};

// Missing paths are caught before any request, not even the health check, as the empty request
// list shows.
TEST_F(BackupTest, NoPathsFailsBeforeContactingTheDaemon) {
  auto r = run({"backup"});
  EXPECT_EQ(r.exitCode, 1) << describe(r);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "✗ no paths specified. Use 'stashwick backup <path>' or '--stdin'\n");
  EXPECT_TRUE(daemon.requests().empty());
}

// Unlike the account commands, backup prints the long hint when the daemon is unreachable. A dry
// run still checks the daemon first.
TEST_F(BackupTest, DaemonDownGivesTheLongNoticeEvenForADryRun) {
  const std::string down = "http://127.0.0.1:" + std::to_string(unusedPort());
  for (auto args : {std::vector<std::string>{"backup", "~/docs"},
                    std::vector<std::string>{"backup", "~/docs", "--dry-run"}}) {
    // The last argument tells the two runs apart in failure output.
    SCOPED_TRACE(args.back());
    auto r = run(args, {.backendUrl = down});
    EXPECT_EQ(r.exitCode, 1) << describe(r);
    EXPECT_EQ(r.out, testkit::kBackendDownLongHint);
    EXPECT_EQ(r.err, testkit::kBackendDownErrors);
  }
}

TEST_F(BackupTest, RequestCarriesExpandedPathsExcludesAndTags) {
  daemon.on("GET", kJobPath, Reply::json(job("completed", 100)));
  // Excludes come from a comma list plus a repeated -e; tags come from "work" given twice and
  // "a,b". The expected body holds the three excludes in order and the tags as a map of keys to
  // "true", sorted and with "work" only once.
  auto r = run({"backup", "~/docs", "~", "./docs", "--exclude", "*.log,*.tmp", "-e", "node_modules",
                "--tag", "work", "-t", "work", "--tag", "a,b"});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  // Not a terminal: no progress line, only the start and end messages.
  EXPECT_EQ(r.out, "ℹ Starting backup...\n\nℹ Backup job job-1 started\n\n✓ Backup complete!\n");
  EXPECT_EQ(r.err, "");

  // Exactly one start request, so a successful start is not retried.
  auto posts = daemon.requestsTo("POST", "/api/v1/backup/start");
  ASSERT_EQ(posts.size(), 1u);
  // A lone "~" is the home directory; a relative path is the working directory's.
  EXPECT_EQ(
      posts[0].json(),
      json({{"paths", {(home() / "docs").string(), home().string(), (workDir() / "docs").string()}},
            {"exclude", {"*.log", "*.tmp", "node_modules"}},
            {"exclude_caches", true},
            {"tags", {{"a", "true"}, {"b", "true"}, {"work", "true"}}}}));
}

// The body is compared as raw text. Members appear as paths then exclude_caches, and empty exclude
// and tags lists are left out rather than sent empty.
TEST_F(BackupTest, StdinSendsThePathsItLists) {
  daemon.on("GET", kJobPath, Reply::json(job("completed", 100)));
  auto r = run({"backup", "--stdin"}, {.stdinText = "/etc/hosts\n"});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  auto posts = daemon.requestsTo("POST", "/api/v1/backup/start");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].body, R"({"paths":["/etc/hosts"],"exclude_caches":true})");
}

// The dry run lists the expanded paths in brackets, sorts the tags ("work,home" becomes "home
// work") and sends no start request.
TEST_F(BackupTest, DryRunReportsWithoutStarting) {
  auto r = run({"backup", "~/docs", "/srv/data", "--dry-run", "-e", "*.log", "-t", "work,home"});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(r.out,
            "ℹ Dry run - no files will be uploaded\n"
            "\n"
            "\nBackup Configuration\n"
            "  Paths: [" +
                (home() / "docs").string() +
                " /srv/data]\n"
                "  Exclude: [*.log]\n"
                "  Exclude caches: yes (directories with CACHEDIR.TAG)\n"
                "  Tags: [home work]\n"
                "\n"
                "ℹ To perform the actual backup, run without --dry-run\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(daemon.hits("POST", "/api/v1/backup/start"), 0u);

  // --quiet drops the notice, heading and hint, leaving only the configuration lines. With no -e
  // given, the Exclude line is absent.
  auto quiet = run({"backup", "/srv/data", "--dry-run", "--quiet"});
  EXPECT_EQ(quiet.exitCode, 0) << describe(quiet);
  EXPECT_EQ(quiet.out,
            "\n  Paths: [/srv/data]\n  Exclude caches: yes (directories with CACHEDIR.TAG)\n\n");
}

// Four poll replies in turn. Width 41 gets the progress line, while
// NoProgressLineOnNarrowTerminalsOrWhenQuiet shows none at 40. Each update starts with "\r" to
// overwrite the line, and the line is closed with a newline after 100%.
TEST_F(BackupTest, ProgressLineFollowsEachPollOnAWideTerminal) {
  daemon.onSequence("GET", kJobPath,
                    {Reply::json(job("waiting", 0)), Reply::json(job("running", 10)),
                     Reply::json(job("running", 55)), Reply::json(job("completed", 100))});
  auto r = run({"backup", "/srv/data", "--no-color"}, {.terminalWidth = 41});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(r.out,
            "ℹ Starting backup...\n"
            "\n"
            "ℹ Backup job job-1 started\n"
            "\rBacking up... 0% \rBacking up... 10% \rBacking up... 55% \rBacking up... 100% \n"
            "\n"
            "✓ Backup complete!\n");
  // Four polls, one per reply: polling stops at the first completed status.
  EXPECT_EQ(daemon.hits("GET", kJobPath), 4u);
}

TEST_F(BackupTest, NoProgressLineOnNarrowTerminalsOrWhenQuiet) {
  daemon.on("GET", kJobPath, Reply::json(job("completed", 100)));
  auto narrow = run({"backup", "/srv/data", "--no-color"}, {.terminalWidth = 40});
  EXPECT_EQ(narrow.exitCode, 0) << describe(narrow);
  EXPECT_EQ(narrow.out,
            "ℹ Starting backup...\n\nℹ Backup job job-1 started\n\n✓ Backup complete!\n");

  auto quiet = run({"backup", "/srv/data", "-q"}, {.terminalWidth = 100});
  EXPECT_EQ(quiet.exitCode, 0) << describe(quiet);
  // Quiet leaves only the two blank lines.
  EXPECT_EQ(quiet.out, "\n\n");
}

// Every outcome exits 1. A failure with a reason prints the reason in an error block and again at
// the end; without one, the last line ends right after "backup failed: ". Cancellation is an info
// line on stdout plus a short error on stderr.
TEST_F(BackupTest, FailedAndCancelledJobs) {
  struct Case {
    const char* name;
    json last;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"failed", job("failed", 40, "disk full"),
       "ℹ Starting backup...\n\nℹ Backup job job-1 started\n\n",
       "✗ Backup failed\n✗ Error\n  disk full\n✗ backup failed: disk full\n"},
      {"failed without a reason", job("failed", 40),
       "ℹ Starting backup...\n\nℹ Backup job job-1 started\n\n",
       "✗ Backup failed\n✗ backup failed: \n"},
      {"cancelled", job("cancelled", 40),
       "ℹ Starting backup...\n\nℹ Backup job job-1 started\n\nℹ Backup cancelled\n",
       "✗ backup cancelled\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the poll reply so the first poll already ends the job.
    daemon.on("GET", kJobPath, Reply::json(c.last));
    auto r = run({"backup", "/srv/data"});
    EXPECT_EQ(r.exitCode, 1) << describe(r);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// Only the codes RATE_LIMITED and HTTP_429 give the rate-limit notice. A 429 marked QUEUE_FULL, or
// carrying no code at all, is an ordinary start failure, so the status alone does not decide. A
// reply with neither id nor job_id is also a failure.
TEST_F(BackupTest, StartFailures) {
  const std::string rateNotice =
      "ℹ Starting backup...\n"
      "\n"
      "\n"
      "ℹ You can only run one backup every 23 hours.\n"
      "ℹ Use 'stashwick status' to check when you can back up again.\n";
  struct Case {
    const char* name;
    Reply reply;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"rate limited", Reply::json({{"error", "too many backups"}, {"code", "RATE_LIMITED"}}, 429),
       rateNotice, "✗ Backup rate limit exceeded\n✗ API error 429: too many backups\n"},
      {"HTTP_429 code", Reply::json({{"error", "slow down"}, {"code", "HTTP_429"}}, 429),
       rateNotice, "✗ Backup rate limit exceeded\n✗ API error 429: slow down\n"},
      {"queue full",
       Reply::json({{"error", "too many jobs are waiting (100); wait for some to finish"},
                    {"code", "QUEUE_FULL"}},
                   429),
       "ℹ Starting backup...\n\n",
       "✗ failed to start backup: API error 429: too many jobs are waiting (100); wait for some to "
       "finish\n"},
      {"429 without a code", Reply::text(429, "slow down"), "ℹ Starting backup...\n\n",
       "✗ failed to start backup: API error 429: slow down\n"},
      {"other failure", Reply::error(500, "repository locked"), "ℹ Starting backup...\n\n",
       "✗ failed to start backup: API error 500: repository locked\n"},
      {"no job id", Reply::json({{"status", "triggered"}}), "ℹ Starting backup...\n\n",
       "✗ failed to start backup: the reply names no job\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    daemon.on("POST", "/api/v1/backup/start", c.reply);
    auto r = run({"backup", "/srv/data"});
    EXPECT_EQ(r.exitCode, 1) << describe(r);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  // None of the cases reaches the job poll.
  EXPECT_EQ(daemon.hits("GET", kJobPath), 0u);
}

// A 500 and a body that is not JSON are both skipped as passing failures. The third poll completes
// and nothing reaches stderr.
TEST_F(BackupTest, PassingPollFailuresAreIgnored) {
  daemon.onSequence("GET", kJobPath,
                    {Reply::error(500, "busy"), Reply::text(200, "{not json"),
                     Reply::json(job("completed", 100))});
  auto r = run({"backup", "/srv/data"});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(r.out, "ℹ Starting backup...\n\nℹ Backup job job-1 started\n\n✓ Backup complete!\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(BackupTest, DaemonThatGoesAwayEndsTheWaitWithAClearError) {
  // A separate daemon held by unique_ptr, so it can be destroyed mid-run while the fixture's
  // daemon stays.
  auto dying = std::make_unique<FakeDaemon>();
  dying->on("GET", "/api/v1/health", Reply::json({{"status", "ok"}}));
  dying->on("POST", "/api/v1/backup/start", Reply::json({{"job_id", "job-1"}}));
  dying->on("GET", kJobPath, Reply::json(job("running", 30)));
  // The URL and port are copied now because the expected error needs them after the daemon is
  // gone.
  const std::string url = dying->url();
  const std::string port = std::to_string(dying->port());

  // Runs the command on another thread so this one can watch the poll count and stop the daemon.
  // The 2s limit bounds how long the command tolerates unanswered polls.
  auto pending = std::async(std::launch::async, [&] {
    return run({"backup", "/srv/data", "--no-color"},
               {.env = {{"STASHWICK_BACKUP_UNANSWERED_LIMIT", "2s"}},
                .backendUrl = url,
                .terminalWidth = 80});
  });
  // Stop the daemon once the job is being followed.
  while (dying->hits("GET", kJobPath) < 2) {
    // If the command ended before two polls, the loop would never finish; this assertion stops it
    // and prints what the command did.
    ASSERT_NE(pending.wait_for(10ms), std::future_status::ready) << describe(pending.get());
  }
  // Destroying the daemon stops it answering, so later polls get connection refused.
  dying.reset();

  auto r = pending.get();
  EXPECT_EQ(r.exitCode, 1) << describe(r);
  // The command ends through its own 2s limit, not the harness's time limit.
  EXPECT_FALSE(r.timedOut);
  EXPECT_THAT(
      r.out,
      StartsWith("ℹ Starting backup...\n\nℹ Backup job job-1 started\n\rBacking up... 30% "));
  // The progress line is closed with a newline before the error is printed.
  EXPECT_THAT(r.out, testing::EndsWith("30% \n"));
  // The message names the limit, the job id and how to find the job. It then gives the underlying
  // request error with the poll URL and the refused port.
  EXPECT_EQ(r.err,
            "✗ lost contact with the backend daemon for 2s (backup job job-1 may still be "
            "running; 'stashwick jobs' shows it): request failed: Get \"" +
                url + kJobPath + "\": dial tcp 127.0.0.1:" + port +
                ": connect: connection refused\n");
}

}  // namespace
}  // namespace stashwick::e2e
