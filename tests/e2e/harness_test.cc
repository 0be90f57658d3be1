// The harness itself: if these fail, every end-to-end result is suspect.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "harness/fake_daemon.h"
#include "harness/process.h"

namespace stashwick::e2e {
namespace {

using ::testing::HasSubstr;

ProcessResult shell(const std::string& script, ProcessOptions options = {}) {
  options.args = {"-c", script};
  options.env = {{"PATH", "/usr/bin:/bin"}};
  return runProcess("/bin/sh", options);
}

TEST(ProcessTest, SeparatesStreamsAndExitStatus) {
  auto r = shell("printf out; printf err >&2; exit 3");
  EXPECT_EQ(r.out, "out");
  EXPECT_EQ(r.err, "err");
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_FALSE(r.timedOut);
}

TEST(ProcessTest, FeedsStdinAndEndsIt) {
  ProcessOptions options;
  options.stdinText = std::string(300'000, 'x') + "\nend\n";  // more than a pipe holds
  auto r = shell("wc -c", options);
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_THAT(r.out, HasSubstr("300005"));

  auto empty = shell("cat; echo done");
  EXPECT_EQ(empty.out, "done\n");
}

TEST(ProcessTest, KillsAHangingChildAndItsGroup) {
  ProcessOptions options;
  options.timeout = std::chrono::milliseconds(300);
  auto r = shell("sleep 60 & printf started; wait", options);
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(r.out, "started");
  EXPECT_EQ(r.exitCode, -1);
}

TEST(ProcessTest, PseudoTerminalHasTheGivenSizeAndKeepsBytes) {
  ProcessOptions options;
  options.pty = PtySize{123, 40};
  auto r =
      shell("stty size </dev/tty; [ -t 1 ] && echo tty; [ -t 2 ] || echo 'err is a pipe'", options);
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(r.out, "40 123\ntty\nerr is a pipe\n");
}

TEST(FakeDaemonTest, ServesSequencesRecordsRequestsAnd404sTheRest) {
  FakeDaemon daemon;
  daemon.onSequence("GET", "/api/v1/jobs/j1",
                    {Reply::json({{"status", "waiting"}}), Reply::json({{"status", "completed"}})});
  daemon.on("GET", "/api/v1/updates/check?install=true", Reply::text(202, "accepted"));

  httplib::Client client("127.0.0.1", daemon.port());
  std::vector<std::string> bodies;
  for (int i = 0; i < 3; ++i) bodies.push_back(client.Get("/api/v1/jobs/j1")->body);
  EXPECT_EQ(bodies,
            (std::vector<std::string>{R"({"status":"waiting"})", R"({"status":"completed"})",
                                      R"({"status":"completed"})"}));
  EXPECT_EQ(client.Get("/api/v1/updates/check?install=true")->status, 202);
  auto missing = client.Post("/api/v1/x", R"({"a":1})", "application/json");
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, R"({"error":"no fake route for POST /api/v1/x"})");

  EXPECT_EQ(daemon.hits("GET", "/api/v1/jobs/j1"), 3u);
  auto posts = daemon.requestsTo("POST", "/api/v1/x");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].json()["a"], 1);
  EXPECT_EQ(posts[0].header("content-type"), "application/json");
}

TEST(FakeDaemonTest, HangingRouteIsReleasedAtShutdown) {
  auto daemon = std::make_unique<FakeDaemon>();
  daemon->on("GET", "/slow", Reply::hang());
  std::thread caller([port = daemon->port()] {
    httplib::Client client("127.0.0.1", port);
    client.Get("/slow");
  });
  while (daemon->hits("GET", "/slow") == 0) std::this_thread::yield();
  daemon.reset();  // must not wait for the hanging handler
  caller.join();
}

}  // namespace
}  // namespace stashwick::e2e
