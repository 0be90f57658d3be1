#include "sys/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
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

// Signals a caller may have ignored or blocked that every program gets back at their default.
constexpr int kResetSignals[] = {SIGPIPE, SIGXFSZ, SIGINT,  SIGQUIT, SIGTERM,
                                 SIGHUP,  SIGCHLD, SIGUSR1, SIGUSR2};
// A line longer than this is handed over in pieces.
constexpr size_t kMaxLine = 1 << 20;

// What the intermediate process of spawnDetached reports through its close-on-exec pipe.
struct Report {
  enum Kind : int32_t { kExecFailed = 1, kChildPid = 2 };
  int32_t kind;
  int32_t value;  // errno, or the process number for kChildPid
};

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

// Where the program's three standard streams come from; -1 keeps ours.
struct Streams {
  int in = -1;
  int out = -1;
  int err = -1;
};

enum class Grouping {
  kOurs,        // stays in our process group (and so on our terminal)
  kOwnGroup,    // leads a process group of its own
  kNewSession,  // leads a new session, with no controlling terminal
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

  InterruptShield(const InterruptShield&) = delete;
  InterruptShield& operator=(const InterruptShield&) = delete;

 private:
  struct sigaction savedInt_ {};
  struct sigaction savedQuit_ {};
};

// posix_spawn's file actions and attributes for one start, all built beforehand so that
// starting is the single call (safe in a forked child too).
class SpawnPlan {
 public:
  SpawnPlan(const Prepared& prepared, Streams streams, Grouping grouping) : prepared_(prepared) {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
    // A source among 0-2 is first copied above them, so that no dup2 overwrites a source
    // still to be used.
    int targets[] = {streams.in, streams.out, streams.err};
    for (int target = 0; target < 3; ++target) {
      int source = targets[target];
      if (source < 0) continue;
      if (source <= 2) {
        lifted_.emplace_back(::fcntl(source, F_DUPFD_CLOEXEC, 3));
        source = lifted_.back().get();
      }
      posix_spawn_file_actions_adddup2(&actions_, source, target);
    }
    // No descriptor of ours leaks into the program, whatever flags it was opened with.
    posix_spawn_file_actions_addclosefrom_np(&actions_, 3);

    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes_, &signals);
    for (int sig : kResetSignals) sigaddset(&signals, sig);
    posix_spawnattr_setsigdefault(&attributes_, &signals);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (grouping == Grouping::kOwnGroup) {
      flags |= POSIX_SPAWN_SETPGROUP;
      posix_spawnattr_setpgroup(&attributes_, 0);
    } else if (grouping == Grouping::kNewSession) {
      flags |= POSIX_SPAWN_SETSID;
    }
    posix_spawnattr_setflags(&attributes_, flags);
  }
  ~SpawnPlan() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnPlan(const SpawnPlan&) = delete;
  SpawnPlan& operator=(const SpawnPlan&) = delete;

  // 0 with the program's number in `pid`, or the reason it could not be started.
  int launch(pid_t* pid) const {
    for (const UniqueFd& fd : lifted_) {
      if (!fd.valid()) return EMFILE;
    }
    return ::posix_spawn(pid, prepared_.path.c_str(), &actions_, &attributes_,
                         prepared_.argv.data(), prepared_.environment());
  }

 private:
  const Prepared& prepared_;
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
  std::vector<UniqueFd> lifted_;
};

Result<pid_t> startProcess(const Prepared& prepared, Streams streams, Grouping grouping) {
  SpawnPlan plan(prepared, streams, grouping);
  pid_t pid = -1;
  if (int err = plan.launch(&pid); err != 0) return fail(execError(prepared.path, err));
  return pid;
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

// Cuts a byte stream into lines for a callback.
class LineSplitter {
 public:
  explicit LineSplitter(const std::function<void(std::string_view)>& onLine) : onLine_(onLine) {}

  void feed(std::string_view bytes) {
    buffer_.append(bytes);
    size_t start = 0;
    for (size_t nl; (nl = buffer_.find('\n', start)) != std::string::npos; start = nl + 1) {
      emit(std::string_view(buffer_).substr(start, nl - start));
    }
    buffer_.erase(0, start);
    if (buffer_.size() > kMaxLine) {
      emit(buffer_);
      buffer_.clear();
    }
  }

  void finish() {
    if (!buffer_.empty()) emit(buffer_);
    buffer_.clear();
  }

 private:
  void emit(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    onLine_(line);
  }

  const std::function<void(std::string_view)>& onLine_;
  std::string buffer_;
};

// Reads a running program's output and error pipes into a CapturedOutput, and stops the
// program when the caller's context ends.
class OutputReader {
 public:
  OutputReader(pid_t pid, const CaptureOptions& options, UniqueFd out, UniqueFd err)
      : pid_(pid), options_(options), splitter_(options.onOutputLine) {
    pipes_[0] = std::move(out);
    pipes_[1] = std::move(err);
    exited_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  }

  // Reads until the pipes close or, once the program has exited, until they run dry: a
  // process the program left behind may keep them open indefinitely.
  CapturedOutput read() {
    for (;;) {
      bool open = pipes_[0].valid() || pipes_[1].valid();
      if (programDone_) {
        for (int i = 0; i < 2; ++i) drain(i);
        break;
      }
      if (!open && !exited_.valid()) break;
      if (!waitForInput()) break;
      watchContext();
    }
    if (options_.onOutputLine) splitter_.finish();
    return std::move(result_);
  }

  // After the program was reaped: with a group of its own, whatever it left running in the
  // group ends with a cancelled program.
  void finish() const {
    if (options_.ownProcessGroup && termSent_) ::kill(-pid_, SIGKILL);
  }

 private:
  // One poll over the open pipes and the program's end; false when polling fails.
  bool waitForInput() {
    pollfd fds[3];
    int which[3];
    nfds_t count = 0;
    for (int i = 0; i < 2; ++i) {
      if (!pipes_[i].valid()) continue;
      which[count] = i;
      fds[count++] = {pipes_[i].get(), POLLIN, 0};
    }
    if (exited_.valid()) {
      which[count] = -1;
      fds[count++] = {exited_.get(), POLLIN, 0};
    }
    int ready = ::poll(fds, count, options_.context != nullptr ? 100 : -1);
    if (ready < 0) return errno == EINTR;
    for (nfds_t k = 0; k < count; ++k) {
      if (fds[k].revents == 0) continue;
      if (which[k] < 0) {
        programDone_ = true;
      } else {
        readOnce(which[k]);
      }
    }
    return true;
  }

  // One read from pipe i; end of file closes it.
  void readOnce(int i) {
    ssize_t n = ::read(pipes_[i].get(), buffer_, sizeof buffer_);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
      pipes_[i].reset();
      return;
    }
    take(i, std::string_view(buffer_, static_cast<size_t>(n)));
  }

  // Everything pipe i holds now, then closes it.
  void drain(int i) {
    if (!pipes_[i].valid()) return;
    ::fcntl(pipes_[i].get(), F_SETFL, O_NONBLOCK);
    for (;;) {
      ssize_t n = ::read(pipes_[i].get(), buffer_, sizeof buffer_);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      take(i, std::string_view(buffer_, static_cast<size_t>(n)));
    }
    pipes_[i].reset();
  }

  void take(int i, std::string_view chunk) {
    if (i == 1) {
      std::string& kept = result_.errorOutput;
      kept.append(chunk);
      if (kept.size() > options_.errorLimit) kept.erase(0, kept.size() - options_.errorLimit);
    } else if (options_.onOutputLine) {
      splitter_.feed(chunk);
    } else {
      size_t room =
          result_.output.size() < options_.limit ? options_.limit - result_.output.size() : 0;
      if (chunk.size() > room) result_.truncated = true;
      result_.output.append(chunk.substr(0, room));
    }
  }

  void watchContext() {
    if (options_.context == nullptr) return;
    auto now = std::chrono::steady_clock::now();
    pid_t target = options_.ownProcessGroup ? -pid_ : pid_;
    if (!termSent_ && !options_.context->check()) {
      result_.cancelled = true;
      termSent_ = true;
      termAt_ = now;
      ::kill(target, options_.stopSignal);
    } else if (termSent_ && !killSent_ && now - termAt_ >= options_.killGrace) {
      killSent_ = true;
      ::kill(target, SIGKILL);
    }
  }

  pid_t pid_;
  const CaptureOptions& options_;
  UniqueFd pipes_[2];  // standard output, separate standard error
  UniqueFd exited_;    // readable once the program has exited
  bool programDone_ = false;
  bool termSent_ = false;
  bool killSent_ = false;
  std::chrono::steady_clock::time_point termAt_;
  LineSplitter splitter_;
  CapturedOutput result_;
  char buffer_[65536];
};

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
  SpawnPlan plan(*prepared, Streams{devNull->get(), outputFd, outputFd}, Grouping::kNewSession);

  // The intermediate process starts the program and exits at once, so the program is
  // adopted by init (or the nearest subreaper) and never waits on us to be reaped.
  pid_t middle = ::fork();
  if (middle < 0) return fail(execError(prepared->path, errno));
  if (middle == 0) {
    pid_t program = -1;
    int err = plan.launch(&program);
    if (err != 0) {
      report(pipe->write.get(), Report::kExecFailed, err);
      ::_exit(1);
    }
    report(pipe->write.get(), Report::kChildPid, program);
    ::_exit(0);
  }
  pipe->write.reset();
  std::vector<Report> reports = readReports(pipe->read.get());
  (void)waitFor(middle);

  pid_t program = -1;
  for (const Report& r : reports) {
    if (r.kind == Report::kExecFailed) {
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
  auto pid = startProcess(*prepared, Streams{}, Grouping::kOurs);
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
  Pipe errors;
  if (options.stderrMode == StderrMode::kSeparate) {
    auto made = makePipe();
    if (!made) return fail(made.error());
    errors = std::move(*made);
  }

  Streams streams{devNull->get(), output->write.get(), -1};
  if (options.stderrMode == StderrMode::kMerge) streams.err = output->write.get();
  if (options.stderrMode == StderrMode::kDiscard) streams.err = devNull->get();
  if (options.stderrMode == StderrMode::kSeparate) streams.err = errors.write.get();
  auto pid = startProcess(*prepared, streams,
                          options.ownProcessGroup ? Grouping::kOwnGroup : Grouping::kOurs);
  if (!pid) return fail(pid.error());
  output->write.reset();
  errors.write.reset();

  OutputReader reader(*pid, options, std::move(output->read), std::move(errors.read));
  CapturedOutput captured = reader.read();
  auto raw = waitFor(*pid);
  if (!raw) return fail(raw.error());
  reader.finish();
  captured.status = toExitStatus(*raw);
  return captured;
}

std::vector<std::string> currentEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  return env;
}

}  // namespace stashwick::sys
