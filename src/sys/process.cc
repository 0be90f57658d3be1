#include "sys/process.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "sys/executable.h"
#include "sys/files.h"
#include "sys/os_error.h"

namespace stashwick::sys {
namespace {

constexpr std::string_view kDeletedSuffix = " (deleted)";
// The kernel keeps this many bytes of a process name.
constexpr size_t kCommLength = 15;

std::string procPath(pid_t pid, std::string_view entry) {
  return "/proc/" + std::to_string(pid) + "/" + std::string(entry);
}

std::string baseName(std::string_view path) {
  size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The process state letter from /proc/<pid>/stat, or 0 when unreadable.
char processState(pid_t pid) {
  auto stat = readFile(procPath(pid, "stat"));
  if (!stat) return 0;
  // "pid (comm) S ...": the name may itself hold parentheses, so look from the last one.
  size_t close = stat->rfind(')');
  if (close == std::string::npos || close + 2 >= stat->size()) return 0;
  return (*stat)[close + 2];
}

std::vector<std::string> commandLine(pid_t pid) {
  std::vector<std::string> args;
  auto raw = readFile(procPath(pid, "cmdline"));
  if (!raw) return args;
  size_t start = 0;
  while (start < raw->size()) {
    size_t end = raw->find('\0', start);
    if (end == std::string::npos) end = raw->size();
    args.push_back(raw->substr(start, end - start));
    start = end + 1;
  }
  return args;
}

// The program a process runs, as a path the kernel knows, or empty when hidden from us.
std::string executableOf(pid_t pid) {
  std::string link = procPath(pid, "exe");
  std::string target(4096, '\0');
  ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
  if (n <= 0 || static_cast<size_t>(n) >= target.size()) return {};
  target.resize(static_cast<size_t>(n));
  if (target.ends_with(kDeletedSuffix)) target.resize(target.size() - kDeletedSuffix.size());
  return target;
}

struct Expected {
  std::string name;  // file name of the program
  std::string path;  // resolved path, empty when only a name was given

  bool matchesPath(const std::string& candidate) const {
    if (candidate.empty()) return false;
    if (path.empty()) return baseName(candidate) == name;
    if (candidate == path) return true;
    auto resolved = resolveSymlinks(candidate);
    return resolved && *resolved == path;
  }
};

}  // namespace

bool processAlive(pid_t pid) {
  if (pid <= 0) return false;
  if (::kill(pid, 0) != 0 && errno != EPERM) return false;
  char state = processState(pid);
  return state != 'Z' && state != 'X';
}

bool isOurProcess(pid_t pid, const std::string& expected) {
  if (expected.empty() || !processAlive(pid)) return false;
  Expected want{baseName(expected), {}};
  if (expected.find('/') != std::string::npos) {
    auto resolved = resolveSymlinks(expected);
    want.path = resolved ? *resolved : expected;
  }

  std::vector<std::string> args = commandLine(pid);
  std::string exe = executableOf(pid);
  if (!exe.empty()) {
    if (want.matchesPath(exe)) return true;
    // A script: the kernel runs its interpreter with the script's path as first argument.
    return args.size() >= 2 && args[1].find('/') != std::string::npos && want.matchesPath(args[1]);
  }
  // Another user's process: only its name can be compared.
  if (!args.empty()) {
    if (baseName(args[0]) == want.name) return true;
    if (args.size() >= 2 && baseName(args[1]) == want.name) return true;
    return false;
  }
  auto comm = readFile(procPath(pid, "comm"));
  if (!comm) return false;
  std::string name = *comm;
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return !name.empty() && name == want.name.substr(0, kCommLength);
}

Status terminate(pid_t pid) {
  if (pid <= 0) return fail("invalid process id " + std::to_string(pid));
  if (::kill(pid, SIGTERM) != 0) return fail(errnoText(errno));
  return {};
}

Status waitForExit(pid_t pid, const Context& context) {
  using namespace std::chrono_literals;
  std::chrono::milliseconds step = 5ms;
  while (processAlive(pid)) {
    if (auto ok = context.check(); !ok) return ok;
    std::chrono::nanoseconds pause = step;
    if (auto left = context.remaining()) pause = std::min(pause, *left);
    std::this_thread::sleep_for(pause);
    step = std::min(step * 2, std::chrono::milliseconds(100));
  }
  return {};
}

}  // namespace stashwick::sys
