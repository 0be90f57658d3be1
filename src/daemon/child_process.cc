#include "daemon/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace stashwick::daemon {
namespace {

constexpr size_t kStderrKeep = 64 * 1024;
constexpr size_t kStdoutKeep = 32 * 1024 * 1024;
constexpr size_t kMaxLine = 1024 * 1024;

std::string errnoText(int err) {
  std::string text = std::strerror(err);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

// Closes a descriptor once, however often it is asked to.
void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

std::vector<char*> cStrings(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

class LineSplitter {
 public:
  explicit LineSplitter(const std::function<void(std::string_view)>& onLine) : onLine_(onLine) {}

  void feed(std::string_view bytes) {
    buffer_.append(bytes);
    size_t start = 0;
    for (;;) {
      size_t nl = buffer_.find('\n', start);
      if (nl == std::string::npos) break;
      emit(std::string_view(buffer_).substr(start, nl - start));
      start = nl + 1;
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

}  // namespace

std::vector<std::string> currentEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  return env;
}

Result<ChildResult> runChild(const ChildSpec& spec, const Context& context,
                             const std::function<void(std::string_view)>& onStdoutLine) {
  if (spec.argv.empty()) return fail("fork/exec: no program given");
  const std::string& program = spec.argv.front();

  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  if (!spec.inheritStdio) {
    if (::pipe2(outPipe, O_CLOEXEC) != 0) return fail("pipe: " + errnoText(errno));
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
      int err = errno;
      closeFd(outPipe[0]);
      closeFd(outPipe[1]);
      return fail("pipe: " + errnoText(err));
    }
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!spec.inheritStdio) {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  }
  // Listening sockets and state files of the daemon must not leak into the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2}) {
    sigaddset(&defaults, sig);
  }
  posix_spawnattr_setsigdefault(&attr, &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  // A child of its own group can be stopped with everything it started; a child talking to
  // the user stays in the terminal's group so that Ctrl-C reaches it.
  if (!spec.inheritStdio) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attr, 0);
  }
  posix_spawnattr_setflags(&attr, flags);

  std::vector<std::string> argvTexts = spec.argv;
  std::vector<std::string> envTexts =
      spec.environment.empty() ? currentEnvironment() : spec.environment;
  std::vector<char*> argv = cStrings(argvTexts);
  std::vector<char*> envp = cStrings(envTexts);

  pid_t pid = -1;
  int spawnErr = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  closeFd(outPipe[1]);
  closeFd(errPipe[1]);
  if (spawnErr != 0) {
    closeFd(outPipe[0]);
    closeFd(errPipe[0]);
    return fail("fork/exec " + program + ": " + errnoText(spawnErr));
  }

  ChildResult result;
  std::function<void(std::string_view)> collect = [&](std::string_view line) {
    if (result.stdoutText.size() + line.size() + 1 > kStdoutKeep) return;
    result.stdoutText.append(line);
    result.stdoutText.push_back('\n');
  };
  LineSplitter splitter(onStdoutLine ? onStdoutLine : collect);

  auto signalChild = [&](int sig) {
    if (spec.inheritStdio) {
      ::kill(pid, sig);
    } else {
      ::kill(-pid, sig);
    }
  };

  bool termSent = false;
  bool killSent = false;
  auto termAt = std::chrono::steady_clock::now();
  int status = 0;
  bool reaped = false;
  char buf[16384];

  auto watchContext = [&] {
    if (!termSent && !context.check()) {
      result.cancelled = true;
      termSent = true;
      termAt = std::chrono::steady_clock::now();
      signalChild(SIGTERM);
    } else if (termSent && !killSent &&
               std::chrono::steady_clock::now() - termAt >= spec.killGrace) {
      killSent = true;
      signalChild(SIGKILL);
    }
  };

  while (outPipe[0] >= 0 || errPipe[0] >= 0) {
    pollfd fds[2];
    nfds_t count = 0;
    if (outPipe[0] >= 0) fds[count++] = {outPipe[0], POLLIN, 0};
    if (errPipe[0] >= 0) fds[count++] = {errPipe[0], POLLIN, 0};
    int ready = ::poll(fds, count, 100);
    if (ready < 0 && errno != EINTR) break;
    for (nfds_t i = 0; ready > 0 && i < count; ++i) {
      if (fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      bool isOut = fds[i].fd == outPipe[0];
      if (n <= 0) {
        closeFd(isOut ? outPipe[0] : errPipe[0]);
        continue;
      }
      std::string_view chunk(buf, static_cast<size_t>(n));
      if (isOut) {
        splitter.feed(chunk);
      } else {
        result.stderrText.append(chunk);
        if (result.stderrText.size() > kStderrKeep) {
          result.stderrText.erase(0, result.stderrText.size() - kStderrKeep);
        }
      }
    }
    watchContext();
  }
  splitter.finish();

  while (!reaped) {
    pid_t got = ::waitpid(pid, &status, spec.inheritStdio ? WNOHANG : 0);
    if (got == pid) {
      reaped = true;
    } else if (got == 0) {
      watchContext();
      ::usleep(50 * 1000);
    } else if (errno != EINTR) {
      return fail("wait " + program + ": " + errnoText(errno));
    }
  }
  // Anything the child left running in its group ends with it.
  if (!spec.inheritStdio && termSent) ::kill(-pid, SIGKILL);

  if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
    result.exitCode = -1;
  }
  return result;
}

}  // namespace stashwick::daemon
