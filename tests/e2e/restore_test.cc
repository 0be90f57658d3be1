// `stashwick restore` against a fake daemon: the request, the summary, the
// progress line and the ways a restore ends early.
#include <gmock/gmock.h>

#include "harness/cli_test.h"
#include "support/backend_down.h"

namespace stashwick::e2e {
namespace {

using ::testing::MatchesRegex;
using json = nlohmann::json;

const std::string kJobPath = "/api/v1/jobs/rjob-1";

json job(const std::string& status, int progress, json metadata = nullptr) {
  json j = {{"id", "rjob-1"}, {"type", "restore"}, {"status", status}, {"progress", progress}};
  if (!metadata.is_null()) j["metadata"] = std::move(metadata);
  return j;
}

json failedJob(const std::string& error) {
  json j = job("failed", 20);
  j["error"] = error;
  return j;
}

class RestoreTest : public CliTest {
 protected:
  RestoreTest() {
    daemon.on("GET", "/api/v1/health", Reply::json({{"status", "ok"}}));
    daemon.on("POST", "/api/v1/restore/start",
              Reply::json({{"status", "triggered"}, {"id", "rjob-1"}, {"job_id", "rjob-1"}}));
  }
};

TEST_F(RestoreTest, SnapshotArgumentIsRequired) {
  auto r = run({"restore"});
  EXPECT_EQ(r.exitCode, 1) << describe(r);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: requires at least 1 arg(s), only received 0\n");
  EXPECT_TRUE(daemon.requests().empty());
}

TEST_F(RestoreTest, RequestAndSummary) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    json metadata;
    json wantRequest;
    std::string wantCounts;
  };
  const Case cases[] = {
      {"defaults",
       {"restore", "latest"},
       {{"files_restored", 1536}, {"bytes_restored", 1572864.9}, {"other", "x"}},
       {{"snapshot_id", "latest"}, {"target", workDir().string()}},
       "  Files restored: 1536\n  Size: 1.5 MB\n"},
      {"target and paths",
       {"restore", "abc123de", "~/documents/important.pdf", "etc/hosts", "--target", "~/restored"},
       nullptr,
       {{"snapshot_id", "abc123de"},
        {"target", (home() / "restored").string()},
        {"paths",
         {(home() / "documents/important.pdf").string(), (workDir() / "etc/hosts").string()}}},
       "  Files restored: 0\n  Size: 0 B\n"},
      {"counts that are not numbers",
       {"restore", "latest", "-t", "/srv/out"},
       {{"files_restored", "many"}, {"bytes_restored", nullptr}},
       {{"snapshot_id", "latest"}, {"target", "/srv/out"}},
       "  Files restored: 0\n  Size: 0 B\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    daemon.on("GET", kJobPath, Reply::json(job("completed", 100, c.metadata)));
    const size_t before = daemon.requestsTo("POST", "/api/v1/restore/start").size();
    auto r = run(c.args);
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_EQ(r.err, "");
    const std::string head = "ℹ Restoring from snapshot " + c.args[1] +
                             "\n\n"
                             "ℹ Restore job rjob-1 started\n"
                             "\n"
                             "✓ Restore complete!\n"
                             "\n" +
                             c.wantCounts;
    ASSERT_EQ(r.out.substr(0, head.size()), head);
    // One poll after half a second: the rounding makes it 1s unless the machine is slow.
    EXPECT_THAT(r.out.substr(head.size()),
                MatchesRegex("  Duration: [0-9]+s\n  Verified: no \\(use --verify .*\\)\n"
                             "  Restored to: .*\n(  Restored to: .*\n)*"));

    auto posts = daemon.requestsTo("POST", "/api/v1/restore/start");
    ASSERT_EQ(posts.size(), before + 1);
    EXPECT_EQ(posts.back().json(), c.wantRequest);
  }
}

TEST_F(RestoreTest, ProgressLineOnATerminalEvenUnderJson) {
  daemon.onSequence("GET", kJobPath,
                    {Reply::json(job("running", 30)), Reply::json(job("completed", 100))});
  auto r = run({"restore", "latest", "--no-color"}, {.terminalWidth = 41});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_THAT(r.out, MatchesRegex("ℹ Restoring from snapshot latest\n\n"
                                  "ℹ Restore job rjob-1 started\n"
                                  "\rRestoring\\.\\.\\. 30% \rRestoring\\.\\.\\. 100% \n"
                                  "\n✓ Restore complete!\n\n"
                                  "  Files restored: 0\n  Size: 0 B\n  Duration: [0-9]+s\n"
                                  "  Verified: no \\(use --verify .*\\)\n"
                                  "  Restored to: .* \\(each item under its original path\\)\n"));

  // --json drops the information and summary lines but not the progress line.
  daemon.on("GET", kJobPath, Reply::json(job("completed", 100)));
  auto j = run({"restore", "latest", "--json"}, {.terminalWidth = 41});
  EXPECT_EQ(j.exitCode, 0) << describe(j);
  EXPECT_EQ(j.out, "\n\rRestoring... 100% \n\n\n");

  auto narrow = run({"restore", "latest", "--json"}, {.terminalWidth = 40});
  EXPECT_EQ(narrow.exitCode, 0) << describe(narrow);
  EXPECT_EQ(narrow.out, "\n\n\n");
}

TEST_F(RestoreTest, EndsEarly) {
  struct Case {
    const char* name;
    Reply start;
    Reply poll;
    std::string out;
    std::string err;
  };
  const Reply started = Reply::json({{"job_id", "rjob-1"}});
  const std::string intro = "ℹ Restoring from snapshot latest\n\n";
  const std::string started_ = intro + "ℹ Restore job rjob-1 started\n";
  const Case cases[] = {
      {"job failed", started, Reply::json(failedJob("no space left")), started_,
       "✗ restore failed: no space left\n"},
      {"job cancelled", started, Reply::json(job("cancelled", 20)), started_,
       "✗ restore cancelled\n"},
      {"poll failed", started, Reply::error(404, "job not found"), started_,
       "✗ failed to get job status: API error 404: job not found\n"},
      {"start refused", Reply::error(404, "snapshot not found"), Reply::json(job("running", 0)),
       intro, "✗ failed to start restore: API error 404: snapshot not found\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    daemon.on("POST", "/api/v1/restore/start", c.start);
    daemon.on("GET", kJobPath, c.poll);
    auto r = run({"restore", "latest"});
    EXPECT_EQ(r.exitCode, 1) << describe(r);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(RestoreTest, DaemonDownGivesTheShortNotice) {
  const std::string down = "http://127.0.0.1:" + std::to_string(unusedPort());
  auto r = run({"restore", "latest"}, {.backendUrl = down});
  EXPECT_EQ(r.exitCode, 1) << describe(r);
  EXPECT_EQ(r.out, testkit::kBackendDownShortHint);
  EXPECT_EQ(r.err, testkit::kBackendDownErrors);
}

}  // namespace
}  // namespace stashwick::e2e
