#include "harness/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace stashwick::e2e {
namespace {

using Clock = std::chrono::steady_clock;

void setCloexec(int fd) { fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC); }
void setNonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

void closeFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Appends what is readable now; returns false at end of stream (or on EIO,
// which is how a pseudo-terminal master reports that the slave is gone).
bool readSome(int fd, std::string& into) {
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
    return false;
  }
}

struct Pipe {
  int read = -1;
  int write = -1;
};

bool makePipe(Pipe& p) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  p.read = fds[0];
  p.write = fds[1];
  return true;
}

// The child's argv and environment, made before fork: between fork and exec
// only async-signal-safe calls are allowed (the test process has threads).
class ExecArgs {
 public:
  ExecArgs(const std::string& program, const ProcessOptions& options) : args_{program} {
    args_.insert(args_.end(), options.args.begin(), options.args.end());
    for (auto& a : args_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
    for (const auto& [name, value] : options.env) env_.push_back(name + "=" + value);
    for (auto& e : env_) envp_.push_back(e.data());
    envp_.push_back(nullptr);
  }
  ExecArgs(const ExecArgs&) = delete;
  ExecArgs& operator=(const ExecArgs&) = delete;

  char* const* argv() const { return argv_.data(); }
  char* const* envp() const { return envp_.data(); }

 private:
  std::vector<std::string> args_;
  std::vector<std::string> env_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

// Both ends of the child's standard streams. With a pseudo-terminal, standard
// output is its slave side and `out` stays unused.
struct Streams {
  Pipe in, out, err;
  int ptyMaster = -1;
  int ptySlave = -1;
};

// Opens the pipes (and the pseudo-terminal); returns why it could not, or "".
std::string openStreams(const ProcessOptions& options, Streams& s) {
  if (!makePipe(s.in) || !makePipe(s.err) || (!options.pty && !makePipe(s.out))) {
    return std::string("pipe: ") + std::strerror(errno);
  }
  if (!options.pty) return {};
  winsize size{};
  size.ws_col = static_cast<unsigned short>(options.pty->columns);
  size.ws_row = static_cast<unsigned short>(options.pty->rows);
  if (openpty(&s.ptyMaster, &s.ptySlave, nullptr, nullptr, &size) != 0) {
    return std::string("openpty: ") + std::strerror(errno);
  }
  termios attrs{};
  tcgetattr(s.ptySlave, &attrs);
  attrs.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  attrs.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
  tcsetattr(s.ptySlave, TCSANOW, &attrs);
  setCloexec(s.ptyMaster);
  setCloexec(s.ptySlave);
  return {};
}

// In the forked child: takes the streams as its own and becomes the program.
[[noreturn]] void execChild(const ExecArgs& exec, const Streams& s, int childStdout,
                            const char* cwd) {
  // Own session: no controlling terminal unless the pty becomes one, and a
  // process group the parent can kill as a whole.
  setsid();
  if (s.ptySlave >= 0) ioctl(s.ptySlave, TIOCSCTTY, 0);
  dup2(s.in.read, STDIN_FILENO);
  dup2(childStdout, STDOUT_FILENO);
  dup2(s.err.write, STDERR_FILENO);
  close_range(3, ~0U, 0);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (cwd != nullptr && chdir(cwd) != 0) _exit(126);
  execve(exec.argv()[0], exec.argv(), exec.envp());
  const char msg[] = "runProcess: exec failed\n";
  (void)!write(STDERR_FILENO, msg, sizeof msg - 1);
  _exit(127);
}

// Starts the child on the streams; its pid, or -1 with errno set.
pid_t spawn(const ExecArgs& exec, const Streams& s, const ProcessOptions& options) {
  const char* cwd = options.cwd.empty() ? nullptr : options.cwd.c_str();
  const int childStdout = options.pty ? s.ptySlave : s.out.write;
  pid_t pid = fork();
  if (pid == 0) execChild(exec, s, childStdout, cwd);
  return pid;
}

// The parent's side of a started child: feeds its standard input, collects
// its output until it has exited and closed its streams or the deadline
// passes, and reaps it.
class Supervisor {
 public:
  Supervisor(pid_t pid, Streams& s, const ProcessOptions& options, ProcessResult& result)
      : pid_(pid),
        pty_(options.pty.has_value()),
        stdinText_(options.stdinText),
        result_(result),
        // The parent keeps its copy of the pty slave until the child is
        // reaped, so the master never reports EIO while output may still be
        // buffered.
        ptySlave_(s.ptySlave),
        outRead_(pty_ ? s.ptyMaster : s.out.read),
        errRead_(s.err.read),
        inWrite_(s.in.write) {
    closeFd(s.in.read);
    closeFd(s.out.write);
    closeFd(s.err.write);
    setNonblocking(outRead_);
    setNonblocking(errRead_);
    setNonblocking(inWrite_);
    if (stdinText_.empty()) closeFd(inWrite_);
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  }

  void run(Clock::time_point deadline) {
    while (!(exited_ && outRead_ < 0 && errRead_ < 0)) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) {
        if (!exited_) killForTimeout();
        break;
      }
      if (!pollOnce(left)) break;
    }
    finish();
  }

 private:
  void reap(int flags) {
    if (waitpid(pid_, &waitStatus_, flags) == pid_) exited_ = true;
  }

  void killForTimeout() {
    result_.timedOut = true;
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    reap(0);
  }

  // Waits for one of the streams or the child's exit and serves it; false
  // when poll itself fails.
  bool pollOnce(std::chrono::milliseconds left) {
    std::vector<pollfd> fds;
    auto watch = [&](int fd, short events) {
      if (fd >= 0) fds.push_back({fd, events, 0});
    };
    watch(outRead_, POLLIN);
    watch(errRead_, POLLIN);
    watch(inWrite_, POLLOUT);
    if (!exited_) watch(pidfd_, POLLIN);
    int waitMs = static_cast<int>(left.count());
    if (pidfd_ < 0 && !exited_) waitMs = std::min(waitMs, 10);  // no pidfd: poll the child
    int ready = poll(fds.data(), fds.size(), waitMs);
    if (ready < 0 && errno != EINTR) return false;

    for (const auto& p : fds) {
      if (p.revents == 0) continue;
      if (p.fd == outRead_) {
        if (!readSome(outRead_, result_.out)) closeFd(outRead_);
      } else if (p.fd == errRead_) {
        if (!readSome(errRead_, result_.err)) closeFd(errRead_);
      } else if (p.fd == inWrite_) {
        feedStdin(p.revents);
      }
    }
    if (!exited_ && (pidfd_ < 0 || std::any_of(fds.begin(), fds.end(), [&](const pollfd& p) {
                       return p.fd == pidfd_ && p.revents != 0;
                     }))) {
      reap(pidfd_ < 0 ? WNOHANG : 0);
    }
    if (exited_ && pty_ && outRead_ >= 0) {
      // The child is gone: what it wrote is in the master's buffer already.
      readSome(outRead_, result_.out);
      closeFd(outRead_);
      closeFd(ptySlave_);
    }
    return true;
  }

  // Writes what standard input takes now; closes it when all is written or
  // the child stopped reading.
  void feedStdin(short revents) {
    if (revents & (POLLERR | POLLHUP)) {
      closeFd(inWrite_);
      return;
    }
    ssize_t n =
        write(inWrite_, stdinText_.data() + stdinWritten_, stdinText_.size() - stdinWritten_);
    if (n > 0) stdinWritten_ += static_cast<size_t>(n);
    if ((n < 0 && errno != EAGAIN && errno != EINTR) || stdinWritten_ == stdinText_.size()) {
      closeFd(inWrite_);
    }
  }

  void finish() {
    // Whatever is still buffered (after a kill, or streams held open by a
    // grandchild) is kept for the failure message.
    if (outRead_ >= 0) readSome(outRead_, result_.out);
    if (errRead_ >= 0) readSome(errRead_, result_.err);
    closeFd(outRead_);
    closeFd(errRead_);
    closeFd(inWrite_);
    closeFd(ptySlave_);
    if (pidfd_ >= 0) close(pidfd_);
    if (!exited_) reap(0);

    if (WIFEXITED(waitStatus_)) {
      result_.exitCode = WEXITSTATUS(waitStatus_);
    } else if (WIFSIGNALED(waitStatus_)) {
      result_.termSignal = WTERMSIG(waitStatus_);
    }
  }

  const pid_t pid_;
  const bool pty_;
  const std::string& stdinText_;
  ProcessResult& result_;
  int ptySlave_;
  int outRead_;
  int errRead_;
  int inWrite_;
  int pidfd_ = -1;
  size_t stdinWritten_ = 0;
  bool exited_ = false;
  int waitStatus_ = 0;
};

}  // namespace

ProcessResult runProcess(const std::string& program, const ProcessOptions& options) {
  ProcessResult result;
  // Writing to a child that has already exited must not kill the test.
  static std::once_flag ignoreSigpipe;
  std::call_once(ignoreSigpipe, [] { signal(SIGPIPE, SIG_IGN); });

  const ExecArgs exec(program, options);
  Streams streams;
  result.startError = openStreams(options, streams);
  if (!result.startError.empty()) return result;
  pid_t pid = spawn(exec, streams, options);
  if (pid < 0) {
    result.startError = std::string("fork: ") + std::strerror(errno);
    return result;
  }
  Supervisor child(pid, streams, options, result);
  child.run(Clock::now() + options.timeout);
  return result;
}

std::string describe(const ProcessResult& result) {
  std::string text;
  if (!result.startError.empty()) text += "start error: " + result.startError + "\n";
  if (result.timedOut) text += "TIMED OUT (killed)\n";
  if (result.termSignal != 0)
    text += "killed by signal " + std::to_string(result.termSignal) + "\n";
  text += "exit status: " + std::to_string(result.exitCode) + "\n";
  text += "--- stdout ---\n" + result.out + "\n--- stderr ---\n" + result.err + "\n";
  return text;
}

}  // namespace stashwick::e2e
