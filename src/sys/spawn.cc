#include "sys/spawn.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "sys/executable.h"
#include "sys/fd.h"
#include "sys/os_error.h"

extern char** environ;

namespace stashwick::sys {
namespace {

// What a child reports through its close-on-exec pipe; the pipe closing without a report
// means the program was executed.
struct Report {
  enum Kind : int32_t { kExecFailed = 1, kForkFailed = 2, kChildPid = 3 };
  int32_t kind;
  int32_t value;  // errno, or the process number for kChildPid
};

// Everything the child needs, built before fork: after it only async-signal-safe calls.
struct Prepared {
  std::string path;
  std::vector<std::string> argStorage;
  std::vector<std::string> envStorage;
  std::vector<char*> argv;
  std::vector<char*> envp;
  bool ownEnvironment = false;

  char* const* environment() const { return ownEnvironment ? environ : envp.data(); }
};

Result<Prepared> prepare(const Command& command) {
  if (command.argv.empty() || command.argv[0].empty()) return fail("exec: no command");
  auto path = findExecutableInPath(command.argv[0]);
  if (!path) return fail(path.error());
  Prepared prepared;
  prepared.path = *path;
  prepared.argStorage = command.argv;
  for (std::string& arg : prepared.argStorage) prepared.argv.push_back(arg.data());
  prepared.argv.push_back(nullptr);
  if (command.env) {
    prepared.envStorage = *command.env;
    for (std::string& entry : prepared.envStorage) prepared.envp.push_back(entry.data());
    prepared.envp.push_back(nullptr);
  } else {
    prepared.ownEnvironment = true;
  }
  return prepared;
}

Error execError(const std::string& path, int err) { return osError("fork/exec", path, err); }

void report(int fd, Report::Kind kind, int value) {
  Report message{kind, value};
  while (::write(fd, &message, sizeof message) < 0 && errno == EINTR) {
  }
}

// Reads every report until the pipe closes.
std::vector<Report> readReports(int fd) {
  std::vector<Report> reports;
  Report message{};
  for (;;) {
    ssize_t n = ::read(fd, &message, sizeof message);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof message)) return reports;
    reports.push_back(message);
  }
}

// Where the child's three standard streams come from; -1 keeps ours.
struct Streams {
  int in = -1;
  int out = -1;
  int err = -1;
};

// Ignores SIGINT and SIGQUIT for as long as it lives, as system(3) does while it waits.
class InterruptShield {
 public:
  InterruptShield() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGINT, &ignore, &savedInt_);
    ::sigaction(SIGQUIT, &ignore, &savedQuit_);
  }
  ~InterruptShield() {
    ::sigaction(SIGINT, &savedInt_, nullptr);
    ::sigaction(SIGQUIT, &savedQuit_, nullptr);
  }
  // In the forked child: the dispositions the program should inherit.
  void restoreInChild() const {
    ::sigaction(SIGINT, &savedInt_, nullptr);
    ::sigaction(SIGQUIT, &savedQuit_, nullptr);
  }

  InterruptShield(const InterruptShield&) = delete;
  InterruptShield& operator=(const InterruptShield&) = delete;

 private:
  struct sigaction savedInt_ {};
  struct sigaction savedQuit_ {};
};

// Runs in the forked child: set up the streams and signals, then become the program.
[[noreturn]] void execChild(const Prepared& prepared, Streams streams, int reportFd,
                            bool newSession, const InterruptShield* shield) {
  if (newSession && ::setsid() < 0) {
    report(reportFd, Report::kExecFailed, errno);
    ::_exit(127);
  }
  // Lift the sources above 2 first so no dup2 overwrites a source still to be used.
  int* sources[] = {&streams.in, &streams.out, &streams.err};
  for (int* source : sources) {
    if (*source >= 0 && *source <= 2) *source = ::fcntl(*source, F_DUPFD_CLOEXEC, 3);
  }
  for (int target = 0; target < 3; ++target) {
    int source = *sources[target];
    if (source >= 0 && ::dup2(source, target) < 0) {
      report(reportFd, Report::kExecFailed, errno);
      ::_exit(127);
    }
  }
  // No descriptor of ours leaks into the program, whatever flags it was opened with.
  ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);

  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  for (int sig : {SIGPIPE, SIGXFSZ}) ::sigaction(sig, &defaults, nullptr);
  if (shield != nullptr) shield->restoreInChild();

  ::execve(prepared.path.c_str(), prepared.argv.data(), prepared.environment());
  report(reportFd, Report::kExecFailed, errno);
  ::_exit(127);
}

ExitStatus toExitStatus(int raw) {
  ExitStatus status;
  if (WIFEXITED(raw)) {
    status.code = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    status.code = -1;
    status.signal = WTERMSIG(raw);
    status.coreDumped = WCOREDUMP(raw);
  }
  return status;
}

Result<int> waitFor(pid_t pid) {
  int raw = 0;
  while (::waitpid(pid, &raw, 0) < 0) {
    if (errno != EINTR) return fail(osError("wait", errno));
  }
  return raw;
}

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

Result<Pipe> makePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(osError("pipe", errno));
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

Result<UniqueFd> openDevNull(int flags) {
  UniqueFd fd(::open("/dev/null", flags | O_CLOEXEC));
  if (!fd.valid()) return fail(osError("open", "/dev/null", errno));
  return fd;
}

// Starts the child and waits for the exec to succeed or fail; the child is reaped on failure.
Result<pid_t> startChild(const Prepared& prepared, Streams streams,
                         const InterruptShield* shield = nullptr) {
  auto pipe = makePipe();
  if (!pipe) return fail(pipe.error());
  pid_t pid = ::fork();
  if (pid < 0) return fail(execError(prepared.path, errno));
  if (pid == 0) execChild(prepared, streams, pipe->write.get(), false, shield);
  pipe->write.reset();
  std::vector<Report> reports = readReports(pipe->read.get());
  if (!reports.empty()) {
    (void)waitFor(pid);
    return fail(execError(prepared.path, reports.front().value));
  }
  return pid;
}

void appendCapped(std::string& output, bool& truncated, const char* data, size_t size,
                  size_t limit) {
  size_t room = output.size() < limit ? limit - output.size() : 0;
  if (size > room) truncated = true;
  output.append(data, std::min(size, room));
}

}  // namespace

std::string ExitStatus::describe() const {
  if (signal == 0) return "exit status " + std::to_string(code);
  const char* name = ::sigdescr_np(signal);
  std::string text = name != nullptr ? name : "signal " + std::to_string(signal);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return "signal: " + text + (coreDumped ? " (core dumped)" : "");
}

Status exitError(const ExitStatus& status) {
  if (status.success()) return {};
  return fail(status.describe());
}

Result<pid_t> spawnDetached(const Command& command, int outputFd) {
  auto prepared = prepare(command);
  if (!prepared) return fail(prepared.error());
  auto devNull = openDevNull(O_RDWR);
  if (!devNull) return fail(devNull.error());
  if (outputFd < 0) outputFd = devNull->get();
  auto pipe = makePipe();
  if (!pipe) return fail(pipe.error());

  // The intermediate child forks the program and exits at once, so the program is
  // adopted by init (or the nearest subreaper) and never waits on us to be reaped.
  pid_t middle = ::fork();
  if (middle < 0) return fail(execError(prepared->path, errno));
  if (middle == 0) {
    pid_t program = ::fork();
    if (program < 0) {
      report(pipe->write.get(), Report::kForkFailed, errno);
      ::_exit(1);
    }
    if (program == 0) {
      execChild(*prepared, Streams{devNull->get(), outputFd, outputFd}, pipe->write.get(), true,
                nullptr);
    }
    report(pipe->write.get(), Report::kChildPid, program);
    ::_exit(0);
  }
  pipe->write.reset();
  std::vector<Report> reports = readReports(pipe->read.get());
  (void)waitFor(middle);

  pid_t program = -1;
  for (const Report& r : reports) {
    if (r.kind == Report::kForkFailed || r.kind == Report::kExecFailed) {
      return fail(execError(prepared->path, r.value));
    }
    if (r.kind == Report::kChildPid) program = r.value;
  }
  if (program <= 0) return fail(execError(prepared->path, ECHILD));
  return program;
}

Result<ExitStatus> runOnTerminal(const Command& command) {
  auto prepared = prepare(command);
  if (!prepared) return fail(prepared.error());
  InterruptShield shield;
  auto pid = startChild(*prepared, Streams{}, &shield);
  if (!pid) return fail(pid.error());
  auto raw = waitFor(*pid);
  if (!raw) return fail(raw.error());
  return toExitStatus(*raw);
}

Result<CapturedOutput> captureOutput(const Command& command, const CaptureOptions& options) {
  auto prepared = prepare(command);
  if (!prepared) return fail(prepared.error());
  auto devNull = openDevNull(O_RDWR);
  if (!devNull) return fail(devNull.error());
  auto output = makePipe();
  if (!output) return fail(output.error());

  Streams streams{devNull->get(), output->write.get(), -1};
  if (options.stderrMode == StderrMode::kMerge) streams.err = output->write.get();
  if (options.stderrMode == StderrMode::kDiscard) streams.err = devNull->get();
  auto pid = startChild(*prepared, streams);
  if (!pid) return fail(pid.error());
  output->write.reset();

  CapturedOutput captured;
  // Read until the pipe closes, or, once the program has exited, until it runs dry: a
  // process the program left behind may keep the pipe open indefinitely.
  UniqueFd exited(static_cast<int>(::syscall(SYS_pidfd_open, *pid, 0)));
  bool programDone = false;
  char buffer[65536];
  for (;;) {
    if (exited.valid() && !programDone) {
      pollfd fds[2] = {{output->read.get(), POLLIN, 0}, {exited.get(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[1].revents != 0) {
        programDone = true;
        ::fcntl(output->read.get(), F_SETFL, O_NONBLOCK);
      }
      if (fds[0].revents == 0) continue;
    }
    ssize_t n = ::read(output->read.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    appendCapped(captured.output, captured.truncated, buffer, static_cast<size_t>(n),
                 options.limit);
  }
  output->read.reset();
  auto raw = waitFor(*pid);
  if (!raw) return fail(raw.error());
  captured.status = toExitStatus(*raw);
  return captured;
}

}  // namespace stashwick::sys
