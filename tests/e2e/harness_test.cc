// The harness itself: if these fail, every end-to-end result is suspect. (The fake
// daemon has its own tests in tests/support.)
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "harness/process.h"

namespace stashwick::e2e {
namespace {

using ::testing::HasSubstr;

// Runs the script with /bin/sh -c under an environment holding only PATH. Every other field of
// options is kept as the caller gave it.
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
  // 300000 'x' plus "\nend\n" (5 bytes) makes 300005, the count wc -c prints. That is more than
  // one pipe takes, so the input must be fed over several writable polls.
  options.stdinText = std::string(300'000, 'x') + "\nend\n";  // more than a pipe holds
  auto r = shell("wc -c", options);
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_THAT(r.out, HasSubstr("300005"));

  // An empty stdinText closes standard input at once, so cat ends instead of waiting for the
  // timeout.
  auto empty = shell("cat; echo done");
  EXPECT_EQ(empty.out, "done\n");
}

TEST(ProcessTest, KillsAHangingChildAndItsGroup) {
  ProcessOptions options;
  options.timeout = std::chrono::milliseconds(300);
  // The background sleep keeps the streams open and wait blocks. Both end only when the process
  // group is killed, and exitCode stays -1 because a signal ended the shell.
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
  // stty size prints rows before columns, so the result is "40 123".
  EXPECT_EQ(r.out, "40 123\ntty\nerr is a pipe\n");
}

}  // namespace
}  // namespace stashwick::e2e
