/*
 * Locates program files. findExecutable checks a name that contains a slash directly, or else
 * tries each absolute directory of a colon-separated list, and findExecutableInPath feeds it
 * $PATH. currentExecutable and resolveSymlinks turn links into real paths through /proc/self/exe
 * and realpath.
 */
#include "sys/executable.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "base/text.h"
#include "sys/os_error.h"

namespace stashwick::sys {
namespace {

constexpr std::string_view kDeletedSuffix = " (deleted)";

Result<std::string> readLink(const std::string& path) {
  std::string target(256, '\0');
  for (;;) {
    ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return fail(osError("readlink", path, errno));
    // readlink does not report truncation, so a result that fills the buffer is retried with twice
    // the space (256, then 512, and so on).
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

}  // namespace

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  // stat follows symlinks, and any one of the owner, group or other execute bits counts.
  return !S_ISDIR(st.st_mode) && (st.st_mode & 0111) != 0;
}

Result<std::string> findExecutable(std::string_view name, std::string_view pathList) {
  auto notFound = [&] {
    return fail("exec: " + quote(name) + ": executable file not found in $PATH",
                ErrorKind::kNotFound);
  };
  if (name.empty()) return notFound();
  if (name.find('/') != std::string_view::npos) {
    std::string path(name);
    if (isExecutableFile(path)) return path;
    struct stat st {};
    // This is stat's own errno when the path cannot be read, such as ENOENT when it is missing;
    // EISDIR for a directory; and EACCES for a file with no execute bit. Only ENOENT is reported
    // as not found.
    int err = ::stat(path.c_str(), &st) != 0 ? errno : (S_ISDIR(st.st_mode) ? EISDIR : EACCES);
    return fail("exec: " + quote(path) + ": " + errnoText(err),
                err == ENOENT ? ErrorKind::kNotFound : ErrorKind::kGeneric);
  }
  for (const std::string& dir : split(pathList, ":")) {
    // Empty and relative entries are skipped, so the current directory is never searched through
    // the list.
    if (dir.empty() || dir.front() != '/') continue;
    std::string candidate = dir;
    if (candidate.back() != '/') candidate += '/';
    candidate += name;
    if (isExecutableFile(candidate)) return candidate;
  }
  return notFound();
}

Result<std::string> findExecutableInPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  // An unset PATH searches no directories.
  return findExecutable(name, path != nullptr ? path : "");
}

Result<std::string> currentExecutable() {
  auto target = readLink("/proc/self/exe");
  if (!target) return target;
  // After the file was replaced on disk the kernel marks the old name.
  if (target->ends_with(kDeletedSuffix)) target->resize(target->size() - kDeletedSuffix.size());
  return target;
}

Result<std::string> resolveSymlinks(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return fail(osError("lstat", path, errno));
  return std::string(resolved.get());
}

}  // namespace stashwick::sys
