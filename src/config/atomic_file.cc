#include "config/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

namespace stashwick {
namespace {

// strerror with a lower-case first letter, the way system errors read inside
// a longer message ("open x: no such file or directory").
std::string describeErrno(int error) {
  std::string text = std::strerror(error);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' &&
      !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z')) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

Error systemError(std::string_view operation, const std::string& path, int error) {
  std::string message(operation);
  message.append(" ").append(path).append(": ").append(describeErrno(error));
  return Error(std::move(message), error == ENOENT ? ErrorKind::kNotFound : ErrorKind::kGeneric);
}

std::string directoryOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Follows symbolic links so the file they point at is replaced, not the link.
std::string resolveLinks(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    std::string target(PATH_MAX, '\0');
    ssize_t length = readlink(current.c_str(), target.data(), target.size());
    if (length < 0) return current;
    target.resize(static_cast<size_t>(length));
    current = target.starts_with('/') ? target : directoryOf(current) + "/" + target;
  }
  return current;
}

bool writeAll(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

}  // namespace

Result<std::string> readWholeFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(systemError("open", path, errno));
  std::string content;
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      return fail(systemError("read", path, error));
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return content;
}

Status writeFileAtomically(const std::string& path, std::string_view content) {
  const std::string target = resolveLinks(path);
  const std::string dir = directoryOf(target);
  const std::string base =
      target.substr(target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1);

  struct stat existing {};
  bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) return fail(systemError("open", path, EISDIR));

  std::random_device seed;
  std::mt19937_64 random(seed());
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    temp = dir + "/." + base + ".tmp-" + suffix;
    // 0644 lets the umask decide for a new file, as a plain create would.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) return fail(systemError("open", path, errno));
  }
  if (fd < 0) return fail(systemError("open", path, EEXIST));

  auto abandon = [&](std::string_view operation, int error) {
    ::close(fd);
    ::unlink(temp.c_str());
    return fail(systemError(operation, path, error));
  };
  if (!writeAll(fd, content)) return abandon("write", errno);
  if (exists && ::fchmod(fd, existing.st_mode & 07777) != 0) return abandon("chmod", errno);
  if (::fsync(fd) != 0) return abandon("sync", errno);
  if (::close(fd) != 0) {
    int error = errno;
    ::unlink(temp.c_str());
    return fail(systemError("close", path, error));
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int error = errno;
    ::unlink(temp.c_str());
    return fail(systemError("rename", path, error));
  }
  // Make the rename itself durable; a failure here cannot undo it.
  int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return {};
}

Status makeDirectories(const std::string& dir, unsigned mode) {
  if (dir.empty()) return {};
  std::string partial;
  size_t position = 0;
  while (position <= dir.size()) {
    size_t slash = dir.find('/', position);
    if (slash == std::string::npos) slash = dir.size();
    partial = dir.substr(0, slash);
    position = slash + 1;
    if (partial.empty() || partial == "." || partial == "..") continue;
    if (::mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) {
      return fail(systemError("mkdir", partial, errno));
    }
  }
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0) return fail(systemError("mkdir", dir, errno));
  if (!S_ISDIR(info.st_mode)) return fail(systemError("mkdir", dir, ENOTDIR));
  return {};
}

}  // namespace stashwick
