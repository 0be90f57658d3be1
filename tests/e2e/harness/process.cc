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

}  // namespace

ProcessResult runProcess(const std::string& program, const ProcessOptions& options) {
  ProcessResult result;
  // Writing to a child that has already exited must not kill the test.
  static std::once_flag ignoreSigpipe;
  std::call_once(ignoreSigpipe, [] { signal(SIGPIPE, SIG_IGN); });

  // Everything the child needs is prepared before fork: between fork and exec
  // only async-signal-safe calls are allowed (the test process has threads).
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings;
  for (const auto& [name, value] : options.env) envStrings.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  Pipe in, out, err;
  int ptyMaster = -1, ptySlave = -1;
  if (!makePipe(in) || !makePipe(err) || (!options.pty && !makePipe(out))) {
    result.startError = std::string("pipe: ") + std::strerror(errno);
    return result;
  }
  if (options.pty) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(options.pty->columns);
    size.ws_row = static_cast<unsigned short>(options.pty->rows);
    if (openpty(&ptyMaster, &ptySlave, nullptr, nullptr, &size) != 0) {
      result.startError = std::string("openpty: ") + std::strerror(errno);
      return result;
    }
    termios attrs{};
    tcgetattr(ptySlave, &attrs);
    attrs.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    attrs.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
    tcsetattr(ptySlave, TCSANOW, &attrs);
    setCloexec(ptyMaster);
    setCloexec(ptySlave);
  }
  const char* cwd = options.cwd.empty() ? nullptr : options.cwd.c_str();
  const int childStdout = options.pty ? ptySlave : out.write;

  pid_t pid = fork();
  if (pid < 0) {
    result.startError = std::string("fork: ") + std::strerror(errno);
    return result;
  }
  if (pid == 0) {
    // Own session: no controlling terminal unless the pty becomes one, and a
    // process group the parent can kill as a whole.
    setsid();
    if (ptySlave >= 0) ioctl(ptySlave, TIOCSCTTY, 0);
    dup2(in.read, STDIN_FILENO);
    dup2(childStdout, STDOUT_FILENO);
    dup2(err.write, STDERR_FILENO);
    close_range(3, ~0U, 0);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (cwd != nullptr && chdir(cwd) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    const char msg[] = "runProcess: exec failed\n";
    (void)!write(STDERR_FILENO, msg, sizeof msg - 1);
    _exit(127);
  }

  closeFd(in.read);
  closeFd(out.write);
  closeFd(err.write);
  // The parent keeps its copy of the pty slave until the child is reaped, so
  // the master never reports EIO while output may still be buffered.
  int outRead = options.pty ? ptyMaster : out.read;
  setNonblocking(outRead);
  setNonblocking(err.read);
  setNonblocking(in.write);

  size_t stdinWritten = 0;
  if (options.stdinText.empty()) closeFd(in.write);

  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  bool exited = false;
  int waitStatus = 0;
  const auto deadline = Clock::now() + options.timeout;

  auto reap = [&](int flags) {
    pid_t r = waitpid(pid, &waitStatus, flags);
    if (r == pid) exited = true;
  };

  while (!(exited && outRead < 0 && err.read < 0)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      if (!exited) {
        result.timedOut = true;
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        reap(0);
      }
      break;
    }
    std::vector<pollfd> fds;
    auto watch = [&](int fd, short events) {
      if (fd >= 0) fds.push_back({fd, events, 0});
    };
    watch(outRead, POLLIN);
    watch(err.read, POLLIN);
    watch(in.write, POLLOUT);
    if (!exited) watch(pidfd, POLLIN);
    int waitMs = static_cast<int>(left.count());
    if (pidfd < 0 && !exited) waitMs = std::min(waitMs, 10);  // no pidfd: poll the child
    int ready = poll(fds.data(), fds.size(), waitMs);
    if (ready < 0 && errno != EINTR) break;

    for (const auto& p : fds) {
      if (p.revents == 0) continue;
      if (p.fd == outRead) {
        if (!readSome(outRead, result.out)) closeFd(outRead);
      } else if (p.fd == err.read) {
        if (!readSome(err.read, result.err)) closeFd(err.read);
      } else if (p.fd == in.write) {
        if (p.revents & (POLLERR | POLLHUP)) {
          closeFd(in.write);
          continue;
        }
        ssize_t n = write(in.write, options.stdinText.data() + stdinWritten,
                          options.stdinText.size() - stdinWritten);
        if (n > 0) stdinWritten += static_cast<size_t>(n);
        if ((n < 0 && errno != EAGAIN && errno != EINTR) ||
            stdinWritten == options.stdinText.size()) {
          closeFd(in.write);
        }
      }
    }
    if (!exited && (pidfd < 0 || std::any_of(fds.begin(), fds.end(), [&](const pollfd& p) {
                      return p.fd == pidfd && p.revents != 0;
                    }))) {
      reap(pidfd < 0 ? WNOHANG : 0);
    }
    if (exited && options.pty && outRead >= 0) {
      // The child is gone: what it wrote is in the master's buffer already.
      readSome(outRead, result.out);
      closeFd(outRead);
      closeFd(ptySlave);
    }
  }

  // Whatever is still buffered (after a kill, or streams held open by a
  // grandchild) is kept for the failure message.
  if (outRead >= 0) readSome(outRead, result.out);
  if (err.read >= 0) readSome(err.read, result.err);
  closeFd(outRead);
  closeFd(err.read);
  closeFd(in.write);
  closeFd(ptySlave);
  if (pidfd >= 0) close(pidfd);
  if (!exited) reap(0);

  if (WIFEXITED(waitStatus)) {
    result.exitCode = WEXITSTATUS(waitStatus);
  } else if (WIFSIGNALED(waitStatus)) {
    result.termSignal = WTERMSIG(waitStatus);
  }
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
