/*
 * Builds every write on one rule: content reaches its final name only when it is complete and has
 * its intended mode. replaceFile, shared by the three atomic writers, writes a TempFile beside the
 * real destination, syncs it, sets its mode, closes it, renames it over the destination and
 * flushes the directory. The TempFile destructor removes the temporary file on every early return.
 * writeFileExclusive does the same for a new file without a rename, and moveAside with restoreFrom
 * gives callers a way back.
 */
#include "sys/files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "sys/executable.h"
#include "sys/os_error.h"

namespace stashwick::sys {
namespace {

std::string baseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  // A path without a slash is its own base name; "a/b/" gives an empty string.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file created under a unique name that is deleted again unless kept.
class TempFile {
 public:
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    // The descriptor is closed before the unlink; keep() empties `path` so a renamed file is left
    // alone.
    fd.reset();
    if (!path.empty()) ::unlink(path.c_str());
  }

  // Creates "<dir>/<prefix>XXXXXX" with mode 0600.
  // Failures name `shown` when given, else the temporary file.
  Status create(const std::string& dir, std::string_view prefix, std::string_view shown = {}) {
    std::string pattern = dir + "/" + std::string(prefix) + "XXXXXX";
    // mkostemp fills in the six X's in place and creates the file with mode 0600, so `pattern`
    // becomes the real name.
    int created = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (created < 0) return fail(osError("open", shown.empty() ? pattern : shown, errno));
    fd.reset(created);
    path = std::move(pattern);
    return {};
  }

  void keep() { path.clear(); }

  UniqueFd fd;
  std::string path;
};

Status syncDirectory(const std::string& dir) {
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return fail(osError("open", dir, errno));
  // Some file systems cannot sync a directory; the rename itself has happened.
  if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != EROFS) {
    return fail(osError("sync", dir, errno));
  }
  return {};
}

// Where a write to `target` should land: the file a symbolic link points at, or the path.
std::string writeDestination(const std::string& target) {
  struct stat st {};
  // lstat is used so that only an actual link is resolved. When resolving fails, for example for a
  // dangling link, the link path itself is returned and the rename replaces the link with a
  // regular file.
  if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (auto resolved = resolveSymlinks(target)) return *resolved;
  }
  return target;
}

// The mode the replacing file gets under `rule`.
mode_t modeFor(const std::string& destination, mode_t mode, ModeRule rule) {
  if (rule == ModeRule::kSet) return mode;
  struct stat st {};
  // An existing file's permission bits carry over, including setuid, setgid and sticky.
  if (::stat(destination.c_str(), &st) == 0) return st.st_mode & 07777;
  // The umask can only be read by setting it, so it is set to 0 and restored at once; mode 0666
  // with umask 022 gives 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mode & ~mask;
}

// Failures name the temporary file (and the rename both names), or only
// `shown` when it is given.
Status replaceFile(const std::string& target, std::string_view bytes, mode_t mode,
                   const std::string& tempPrefix, ModeRule rule = ModeRule::kSet,
                   std::string_view shown = {}) {
  // The link is resolved first so the temporary file lands in the same directory as the file it
  // replaces, because rename cannot cross file systems.
  const std::string destination = writeDestination(target);
  const std::string dir = directoryOf(destination);
  mode = modeFor(destination, mode, rule);
  TempFile temp;
  if (auto created = temp.create(dir, tempPrefix, shown); !created) return created;
  const std::string_view name = shown.empty() ? std::string_view(temp.path) : shown;
  if (auto written = writeAll(temp.fd.get(), bytes, name); !written) return written;
  // The data is flushed before the rename so that after a crash the name never points at content
  // that is not on disk.
  if (::fsync(temp.fd.get()) != 0) return fail(osError("sync", name, errno));
  // Until this call the file has mkostemp's 0600; fchmod on the descriptor sets the exact mode
  // regardless of the umask.
  if (::fchmod(temp.fd.get(), mode) != 0) return fail(osError("chmod", name, errno));
  // Closing explicitly surfaces a late write error that the destructor would drop.
  if (auto closed = temp.fd.close(name); !closed) return closed;
  if (::rename(temp.path.c_str(), destination.c_str()) != 0) {
    if (!shown.empty()) return fail(osError("rename", shown, errno));
    return fail(Error("rename " + temp.path + " " + destination + ": " + errnoText(errno)));
  }
  // After the rename the temporary name no longer exists, so the destructor must not unlink it.
  temp.keep();
  // The new content is in place; a failed directory flush only weakens crash safety.
  (void)syncDirectory(dir);
  return {};
}

}  // namespace

std::string directoryOf(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return ".";
  // Slashes before the last component are dropped: "a//b" gives "a", and when only slashes precede
  // it, as in "/b" or "//b", the result is "/".
  const size_t end = path.find_last_not_of('/', slash);
  return end == std::string_view::npos ? "/" : std::string(path.substr(0, end + 1));
}

Result<bool> pathExists(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return true;
  // ENOTDIR means a component on the way is not a directory, so the path cannot exist.
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return fail(osError("stat", path, errno));
}

Result<std::string> readFile(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return fail(osError("open", path, errno));
  return readAll(fd.get(), path);
}

Status ensureDirectory(const std::string& path, mode_t mode) {
  if (path.empty()) return fail(osError("mkdir", path, ENOENT));
  // Create each missing component from the top down.
  size_t pos = 0;
  for (;;) {
    // pos starts at 0, so each search begins one byte further: a leading "/" is never a prefix of
    // its own, and "/a/b" tries "/a" and then "/a/b".
    pos = path.find('/', pos + 1);
    std::string prefix = path.substr(0, pos);
    if (!prefix.empty() && prefix != "." && prefix != "..") {
      // A failed mkdir is accepted when something already stands there and is a directory. errno
      // is saved first because stat overwrites it.
      if (::mkdir(prefix.c_str(), mode) != 0) {
        int err = errno;
        struct stat st {};
        if (::stat(prefix.c_str(), &st) != 0) return fail(osError("mkdir", prefix, err));
        if (!S_ISDIR(st.st_mode)) return fail(osError("mkdir", prefix, ENOTDIR));
      }
    }
    if (pos == std::string::npos) return {};
  }
}

Result<UniqueFd> openForAppend(const std::string& path, mode_t mode) {
  for (;;) {
    // O_EXCL tells whether this call created the file, and only a file it created gets its mode
    // forced.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (fd.valid()) {
      if (::fchmod(fd.get(), mode) != 0) return fail(osError("chmod", path, errno));
      return fd;
    }
    if (errno != EEXIST) return fail(osError("open", path, errno));
    // On EEXIST the file is reopened without O_CREAT, so its mode and content stay.
    fd.reset(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    if (fd.valid()) return fd;
    // Removed between the two calls: try creating it again.
    if (errno != ENOENT) return fail(osError("open", path, errno));
  }
}

Status writeFileExclusive(const std::string& path, std::string_view bytes, mode_t mode) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (!fd.valid()) return fail(osError("open", path, errno));
  // The umask may have dropped bits we asked for; it can never have added any.
  Status status;
  if (::fchmod(fd.get(), mode) != 0) {
    status = fail(osError("chmod", path, errno));
  } else if (auto written = writeAll(fd.get(), bytes, path); !written) {
    status = written;
  } else if (::fsync(fd.get()) != 0) {
    status = fail(osError("sync", path, errno));
  } else {
    status = fd.close(path);
  }
  // Any failure after creation removes the file so no partial content stays under the name; reset
  // closes the descriptor when close was not reached.
  if (!status) {
    fd.reset();
    ::unlink(path.c_str());
  }
  return status;
}

Status atomicWriteFile(const std::string& target, std::string_view bytes, mode_t mode,
                       ModeRule rule) {
  // The temporary name is hidden and tied to the target: "app.conf" is written as
  // ".app.conf.tmp-XXXXXX" in the destination's directory.
  return replaceFile(target, bytes, mode, "." + baseName(target) + ".tmp-", rule);
}

Status atomicWriteFileNamed(const std::string& target, std::string_view bytes, mode_t mode,
                            ModeRule rule) {
  return replaceFile(target, bytes, mode, "." + baseName(target) + ".tmp-", rule, target);
}

Status atomicReplace(const std::string& target, std::string_view bytes) {
  // The fixed 0755 with ModeRule::kSet keeps the execute bits independent of the umask.
  return replaceFile(target, bytes, 0755, ".self-update-");
}

Status copyFileSecure(const std::string& src, const std::string& dst, mode_t mode,
                      CopyMode copyMode) {
  // The whole source is held in memory before anything is written.
  auto content = readFile(src);
  if (!content) return fail(content.error());
  return copyMode == CopyMode::kExclusive ? writeFileExclusive(dst, *content, mode)
                                          : atomicWriteFile(dst, *content, mode);
}

Result<std::string> moveAside(const std::string& path) {
  struct stat st {};
  // lstat moves a symbolic link itself rather than its target, and a missing path fails before any
  // placeholder is made.
  if (::lstat(path.c_str(), &st) != 0) return fail(osError("rename", path, errno));
  // Reserve a unique name, then rename over the empty placeholder.
  std::string backup = path + ".replaced-XXXXXX";
  // The placeholder reserves the unique name; rename then replaces it in one step.
  int fd = ::mkostemp(backup.data(), O_CLOEXEC);
  if (fd < 0) return fail(osError("open", backup, errno));
  ::close(fd);
  if (::rename(path.c_str(), backup.c_str()) != 0) {
    int err = errno;
    ::unlink(backup.c_str());
    return fail(Error("rename " + path + " " + backup + ": " + errnoText(err)));
  }
  return backup;
}

Status restoreFrom(const std::string& backup, const std::string& path) {
  if (::rename(backup.c_str(), path.c_str()) != 0) {
    int err = errno;
    return fail(Error("rename " + backup + " " + path + ": " + errnoText(err),
                      err == ENOENT ? ErrorKind::kNotFound : ErrorKind::kGeneric));
  }
  return {};
}

Status removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return fail(osError("remove", path, errno));
  return {};
}

Status setMode(const std::string& path, mode_t mode) {
  if (::chmod(path.c_str(), mode) != 0) return fail(osError("chmod", path, errno));
  return {};
}

}  // namespace stashwick::sys
