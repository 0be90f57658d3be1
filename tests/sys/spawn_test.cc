/*
 * Tests three ways of starting programs: spawnDetached for background daemons, runOnTerminal for
 * programs sharing this process's streams, and captureOutput for collecting output with limits, a
 * separate error stream, per-line callbacks and cancellation. Shell scripts read /proc to report
 * their session, standard input, open descriptors, environment and signal masks into a file, which
 * the tests parse. Reports are written to a ".tmp" file and then renamed, so a polling test never
 * reads a half-written one.
 */
#include "sys/spawn.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "base/text.h"
#include "sys/files.h"
#include "sys/process.h"
#include "test_util.h"

namespace stashwick::sys {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::makeScript;
using testing::modeOf;
using testing::readText;
using testing::ScopedUmask;
using testing::TempDir;
using testing::writeText;

// Returns the link target, or an empty string on error or empty result. readlink's returned length
// marks the end, so no terminator is needed; targets are cut at 4096 bytes.
std::string readLink(const std::string& path) {
  char target[4096];
  ssize_t n = ::readlink(path.c_str(), target, sizeof target);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

// "key=value" lines of a report file.
std::map<std::string, std::string> parseReport(const std::string& text) {
  // Lines without '=' are skipped and a repeated key keeps its last value. The value is everything
  // after the first '=', so it may itself contain '='.
  std::map<std::string, std::string> values;
  for (const std::string& line : split(text, "\n")) {
    size_t eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

TEST(SpawnDetachedTest, NewSessionNullInputAppendedLog) {
  TempDir dir;
  ScopedUmask open(0);
  // Stand-in daemon: reports how it was started, writes to both streams, then stays.
  std::string script = makeScript(dir, "stand-in", R"sh(set -- $(cat /proc/$$/stat)
{
  echo "pid=$1"
  echo "ppid=$4"
  echo "sid=$6"
  echo "stdin=$(readlink /proc/$$/fd/0)"
  echo "leaked=$(test -e /proc/$$/fd/$LEAK_FD && echo yes || echo no)"
  echo "value=$STASHWICK_TEST_VALUE"
} > "$REPORT.tmp"
echo "to stdout"
echo "to stderr" >&2
mv "$REPORT.tmp" "$REPORT"
while :; do sleep 1; done
)sh");
  // The log directory and file are set to 0700 and 0600 and the file already holds text. The test
  // can then check that output is appended and neither mode changes.
  const std::string logDir = dir / "config/logs";
  const std::string log = logDir + "/backend.log";
  ASSERT_TRUE(ensureDirectory(logDir, 0700).has_value());
  writeText(log, "previous run\n");
  ::chmod(log.c_str(), 0600);
  auto logFd = openForAppend(log, 0600);
  ASSERT_TRUE(logFd.has_value());

  // A descriptor opened without close-on-exec must still not reach the program.
  int leak = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leak, 0);
  // The environment is given in full. PATH lets the script find cat, readlink, mv and sleep, and
  // LEAK_FD passes the open descriptor's number so the child can look for /proc/$$/fd/N.
  Command command{
      {script, "serve"},
      std::vector<std::string>{"PATH=/usr/bin:/bin", "REPORT=" + (dir / "report"),
                               "LEAK_FD=" + std::to_string(leak), "STASHWICK_TEST_VALUE=from env"}};
  auto pid = spawnDetached(command, logFd->get());
  ::close(leak);
  ASSERT_TRUE(pid.has_value()) << pid.error().message();

  // The report only appears after the rename, so once it exists it is complete.
  ASSERT_TRUE(eventually([&] { return modeOf(dir / "report") >= 0; }));
  auto report = parseReport(readText(dir / "report"));
  // In /proc/<pid>/stat, field 1 is the pid, field 4 the parent and field 6 the session. A session
  // equal to the pid means the program leads a session of its own, and its parent is not this test
  // process.
  EXPECT_EQ(report["pid"], std::to_string(*pid));
  EXPECT_EQ(report["sid"], std::to_string(*pid));  // leader of its own session
  EXPECT_NE(report["ppid"], std::to_string(::getpid()));
  EXPECT_EQ(report["stdin"], "/dev/null");
  EXPECT_EQ(report["leaked"], "no");
  EXPECT_EQ(report["value"], "from env");
  // Both streams went to the log after the earlier text, which was kept.
  EXPECT_EQ(readText(log), "previous run\nto stdout\nto stderr\n");
  EXPECT_EQ(modeOf(log), 0600);
  EXPECT_EQ(modeOf(logDir), 0700);

  // The program loops forever, so it is terminated and waited for to leave no process behind.
  ASSERT_TRUE(terminate(*pid).has_value());
  EXPECT_TRUE(waitForExit(*pid, Context::withTimeout(20s)).has_value());
}

TEST(SpawnDetachedTest, ReportsProgramsThatCannotStart) {
  TempDir dir;
  // The cases are a script without the execute bit, a script whose interpreter line names a
  // missing program, a missing absolute path, a bare name not on PATH, and an empty name. Problems
  // found before forking give messages starting with "exec:". The bad interpreter only shows when
  // the kernel runs the file, so its message starts with "fork/exec".
  writeText(dir / "not-executable", "#!/bin/sh\n");
  std::string badInterpreter = makeScript(dir, "bad", "");
  writeText(badInterpreter, "#!/nonexistent/interpreter\n");
  struct Case {
    std::string program;
    std::string error;
  };
  const Case cases[] = {
      {dir / "not-executable", "exec: \"" + (dir / "not-executable") + "\": permission denied"},
      {badInterpreter, "fork/exec " + badInterpreter + ": no such file or directory"},
      {dir / "absent", "exec: \"" + (dir / "absent") + "\": no such file or directory"},
      {"no-such-program-here",
       "exec: \"no-such-program-here\": executable file not found in $PATH"},
      {"", "exec: no command"},
  };
  auto log = openForAppend(dir / "log", 0600);
  ASSERT_TRUE(log.has_value());
  for (const Case& c : cases) {
    // The log descriptor is shared by every case, since no program starts.
    auto pid = spawnDetached(Command{{c.program}, std::nullopt}, log->get());
    ASSERT_FALSE(pid.has_value()) << c.program;
    EXPECT_EQ(pid.error().message(), c.error);
  }
}

TEST(RunOnTerminalTest, ExitStatuses) {
  struct Case {
    std::string script;
    int code;
    int signal;
    std::string described;
  };
  // A program ended by a signal reports code -1 and the signal number. describe gives "exit status
  // N" or "signal: <name>", and both success and exitError's having a value hold only for code 0.
  const Case cases[] = {
      {"exit 0", 0, 0, "exit status 0"},
      {"exit 3", 3, 0, "exit status 3"},
      {"kill -TERM $$", -1, SIGTERM, "signal: terminated"},
      {"kill -KILL $$", -1, SIGKILL, "signal: killed"},
      // We ignore SIGINT while we wait; the program must not inherit that.
      {"kill -INT $$; exit 0", -1, SIGINT, "signal: interrupt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    auto status = runOnTerminal(Command{{"/bin/sh", "-c", c.script}, std::nullopt});
    ASSERT_TRUE(status.has_value()) << status.error().message();
    EXPECT_EQ(status->code, c.code);
    EXPECT_EQ(status->signal, c.signal);
    EXPECT_EQ(status->describe(), c.described);
    EXPECT_EQ(status->success(), c.code == 0);
    EXPECT_EQ(exitError(*status).has_value(), c.code == 0);
  }
}

TEST(RunOnTerminalTest, SharesOurStreamsAndRestoresSignals) {
  TempDir dir;
  struct sigaction before {};
  ::sigaction(SIGINT, nullptr, &before);
  // bash reads the targets of its descriptors 0, 1 and 2 and writes them through descriptor 3 to a
  // file. That way the report does not depend on where its own output goes.
  auto status = runOnTerminal(
      Command{{"/bin/bash", "-c",
               "exec 3>\"$OUT\"; readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2 >&3; exit 0"},
              std::vector<std::string>{"OUT=" + (dir / "fds")}});
  ASSERT_TRUE(status.has_value()) << status.error().message();
  EXPECT_TRUE(status->success());
  std::string ours;
  // The child's three descriptors must point where this process's do.
  for (int fd = 0; fd < 3; ++fd) ours += readLink("/proc/self/fd/" + std::to_string(fd)) + "\n";
  EXPECT_EQ(readText(dir / "fds"), ours);

  struct sigaction after {};
  ::sigaction(SIGINT, nullptr, &after);
  // SIGINT's handler must be the same after the call as before it.
  EXPECT_EQ(after.sa_handler, before.sa_handler);

  // A program not on PATH fails with kNotFound instead of giving a status.
  auto missing = runOnTerminal(Command{{"no-such-editor-here", "file"}, std::nullopt});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(),
            "exec: \"no-such-editor-here\": executable file not found in $PATH");
  EXPECT_TRUE(missing.error().is(ErrorKind::kNotFound));
}

TEST(CaptureOutputTest, Cases) {
  struct Case {
    std::string name;
    std::string script;
    CaptureOptions options;
    std::string output;
    int code;
    bool truncated;
  };
  // The second option field is the output limit: 10 bytes with limit 4 keep "0123" and set
  // truncated. In "stdin is empty", cat ends at once because its input is at end of file. In the
  // large case 3,000,000 bytes are written, only 10 are kept, and exit code 2 must still be
  // reported, which needs the writer not to stay blocked on a full pipe.
  const Case cases[] = {
      {"stdout only", "echo out; echo err >&2", {StderrMode::kDiscard}, "out\n", 0, false},
      {"merged", "echo out; echo err >&2; exit 4", {StderrMode::kMerge}, "out\nerr\n", 4, false},
      {"stdin is empty", "cat; echo done", {}, "done\n", 0, false},
      {"limited", "printf 0123456789", {StderrMode::kMerge, 4}, "0123", 0, true},
      {"large output drained",
       "head -c 3000000 /dev/zero | tr '\\0' a; exit 2",
       {StderrMode::kMerge, 10},
       "aaaaaaaaaa",
       2,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto captured = captureOutput(Command{{"/bin/sh", "-c", c.script}, std::nullopt}, c.options);
    ASSERT_TRUE(captured.has_value()) << captured.error().message();
    EXPECT_EQ(captured->output, c.output);
    EXPECT_EQ(captured->status.code, c.code);
    EXPECT_EQ(captured->truncated, c.truncated);
  }
}

TEST(CaptureOutputTest, EndsWhenTheProgramExitsEvenIfItsChildHoldsThePipe) {
  // The background sleep keeps the output pipe open long after the shell has exited.
  auto captured =
      captureOutput(Command{{"/bin/sh", "-c", "sleep 300 & echo $!; exit 1"}, std::nullopt});
  ASSERT_TRUE(captured.has_value()) << captured.error().message();
  EXPECT_EQ(captured->status.code, 1);
  // The shell printed the background sleep's pid, and that sleep is still running after
  // captureOutput returns. So the capture ended when the shell exited, not when the pipe closed.
  // The sleep is then stopped so it does not outlive the test.
  pid_t sleeper = std::stoi(captured->output);
  EXPECT_TRUE(processAlive(sleeper));
  ASSERT_TRUE(terminate(sleeper).has_value());
  EXPECT_TRUE(waitForExit(sleeper, Context::withTimeout(20s)).has_value());
}

TEST(CaptureOutputTest, SeparateErrorsAndOutputLines) {
  std::vector<std::string> lines;
  // kSeparate keeps stderr apart, and errorLimit 4 keeps only "6789", the last 4 of 10 bytes. Each
  // stdout line goes to onOutputLine with its CRLF or LF removed, including the empty line and the
  // unterminated "last". None of it is kept in output.
  CaptureOptions options{StderrMode::kSeparate};
  options.errorLimit = 4;
  options.onOutputLine = [&](std::string_view line) { lines.emplace_back(line); };
  auto captured = captureOutput(
      Command{{"/bin/sh", "-c", "printf 'a b\\r\\n\\nlast'; printf 0123456789 >&2"}, std::nullopt},
      options);
  ASSERT_TRUE(captured.has_value()) << captured.error().message();
  EXPECT_EQ(lines, (std::vector<std::string>{"a b", "", "last"}));
  EXPECT_EQ(captured->output, "");
  EXPECT_EQ(captured->errorOutput, "6789");
  EXPECT_TRUE(captured->succeeded());
}

TEST(CaptureOutputTest, AnEndedContextStopsTheProgramAndItsGroup) {
  struct Case {
    std::string name;
    std::string script;
    bool cancelFromOutput;  // else the deadline ends it
  };
  const Case cases[] = {
      // The background sleep is in the program's group: stopping the group ends it too.
      {"cancelled", "sleep 60 & echo $!; wait", true},
      // Without output pipes left open, only the program's end is waited for.
      {"deadline, output closed", "exec >&- 2>&-; sleep 60", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // In the first case the line callback records the background sleep's pid and cancels the
    // context. In the second, the script closes its output and the 200 ms deadline ends it. Either
    // way the result must be marked cancelled, with SIGTERM as its signal.
    Context ctx = c.cancelFromOutput ? Context::background() : Context::withTimeout(200ms);
    pid_t grandchild = 0;
    CaptureOptions options{StderrMode::kSeparate};
    options.ownProcessGroup = true;
    options.context = &ctx;
    options.killGrace = 500ms;
    options.onOutputLine = [&](std::string_view line) {
      grandchild = std::stoi(std::string(line));
      ctx.cancel();
    };
    auto captured = captureOutput(Command{{"/bin/sh", "-c", c.script}, std::nullopt}, options);
    ASSERT_TRUE(captured.has_value()) << captured.error().message();
    EXPECT_TRUE(captured->cancelled);
    EXPECT_FALSE(captured->succeeded());
    EXPECT_EQ(captured->status.signal, SIGTERM);
    // grandchild stays 0 when no line is printed. Otherwise the background sleep, which is in the
    // program's group, must also end.
    if (grandchild > 0) {
      EXPECT_TRUE(eventually([&] { return !processAlive(grandchild); }));
    }
  }
}

// Whatever this process ignores or blocks, every program starts with the default actions
// and an empty mask, however it is started.
TEST(SpawnTest, ProgramsStartWithDefaultSignals) {
  TempDir dir;
  // This process ignores SIGPIPE, SIGTERM and SIGHUP and blocks SIGUSR1. Each way of starting must
  // still give the child no blocked signals and none of the checked signals ignored. The saved
  // actions and mask are restored at the end.
  const int ignored[] = {SIGPIPE, SIGTERM, SIGHUP};
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction saved[3];
  for (int i = 0; i < 3; ++i) ::sigaction(ignored[i], &ignore, &saved[i]);
  sigset_t usr1, savedMask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  ::sigprocmask(SIG_BLOCK, &usr1, &savedMask);

  const std::string report = dir / "signals";
  Command command{{"/bin/sh", "-c",
                   "grep -E '^Sig(Ign|Blk)' /proc/$$/status > \"$OUT.tmp\"; "
                   "mv \"$OUT.tmp\" \"$OUT\""},
                  std::vector<std::string>{"PATH=/usr/bin:/bin", "OUT=" + report}};
  // Parses the child's SigIgn and SigBlk lines as hex bitmasks. It then deletes the report so the
  // next start waits for a fresh file.
  auto bits = [&] {
    std::map<std::string, unsigned long long> masks;
    for (const std::string& line : split(readText(report), "\n")) {
      size_t colon = line.find(':');
      if (colon != std::string::npos) {
        masks[line.substr(0, colon)] = std::stoull(line.substr(colon + 1), nullptr, 16);
      }
    }
    ::unlink(report.c_str());
    return masks;
  };
  // In these masks signal N is bit N−1; for example SIGTERM, 15, is bit 14. SIGINT and SIGQUIT are
  // checked too, although this test does not ignore them.
  const unsigned long long resetBits = (1ULL << (SIGPIPE - 1)) | (1ULL << (SIGTERM - 1)) |
                                       (1ULL << (SIGHUP - 1)) | (1ULL << (SIGINT - 1)) |
                                       (1ULL << (SIGQUIT - 1));
  std::vector<std::pair<std::string, std::function<bool()>>> starts = {
      {"captureOutput", [&] { return captureOutput(command).has_value(); }},
      {"runOnTerminal", [&] { return runOnTerminal(command).has_value(); }},
      {"spawnDetached",
       [&] {
         // -1 is passed as the log descriptor. spawnDetached does not wait for the program, so the
         // report file is polled for.
         return spawnDetached(command, -1).has_value() &&
                eventually([&] { return modeOf(report) >= 0; });
       }},
  };
  for (auto& [name, start] : starts) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(start());
    auto masks = bits();
    // Only the checked signals are tested among the ignored ones, while the blocked mask must be
    // entirely empty.
    EXPECT_EQ(masks["SigIgn"] & resetBits, 0U);
    EXPECT_EQ(masks["SigBlk"], 0U);
  }

  ::sigprocmask(SIG_SETMASK, &savedMask, nullptr);
  for (int i = 0; i < 3; ++i) ::sigaction(ignored[i], &saved[i], nullptr);
}

}  // namespace
}  // namespace stashwick::sys
