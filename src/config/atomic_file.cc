/*
 * Wrappers over the sys file helpers: whole-file reads, atomic replacement that keeps an existing
 * file's mode, and creation of a directory path one prefix at a time.
 */
#include "config/atomic_file.h"

#include <sys/stat.h>

#include <cerrno>

#include "sys/files.h"
#include "sys/os_error.h"

namespace stashwick {

Result<std::string> readWholeFile(const std::string& path) { return sys::readFile(path); }

Status writeFileAtomically(const std::string& path, std::string_view content) {
  struct stat existing {};
  // Rejects a directory target before writing anything, reporting an open error with EISDIR.
  if (::stat(path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
    return fail(sys::osError("open", path, EISDIR));
  }
  return sys::atomicWriteFileNamed(path, content, 0644, sys::ModeRule::kKeepExisting);
}

// Unlike sys::ensureDirectory, a failure names the whole directory asked for.
Status makeDirectories(const std::string& dir, unsigned mode) {
  if (dir.empty()) return {};
  std::string partial;
  size_t position = 0;
  while (position <= dir.size()) {
    size_t slash = dir.find('/', position);
    if (slash == std::string::npos) slash = dir.size();
    partial = dir.substr(0, slash);
    position = slash + 1;
    // An absolute path's leading slash yields an empty first prefix, which is skipped.
    if (partial.empty() || partial == "." || partial == "..") continue;
    // EEXIST is tolerated so existing parents pass; if the full path already exists as a
    // non-directory, the checks below report ENOTDIR.
    if (::mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) {
      return fail(sys::osError("mkdir", partial, errno));
    }
  }
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0) return fail(sys::osError("mkdir", dir, errno));
  if (!S_ISDIR(info.st_mode)) return fail(sys::osError("mkdir", dir, ENOTDIR));
  return {};
}

}  // namespace stashwick
