// File operations for bookkeeping and key files: restrictive modes from the first byte,
// atomic replacement, and a way back when a replaced file must be restored.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/error.h"
#include "sys/fd.h"

namespace stashwick::sys {

// False when the path (or a directory on the way) does not exist; an error when it cannot
// be told, e.g. for lack of permission. Symbolic links are followed.
Result<bool> pathExists(const std::string& path);

// The directory part of a path, always one a system call can take: "." for a
// bare name, "/" for a name in the root; "a//b" gives "a".
std::string directoryOf(std::string_view path);

Result<std::string> readFile(const std::string& path);

// Creates the directory and every missing parent with `mode` (less the umask); existing
// directories are left as they are. Fails when the path or a parent is not a directory.
Status ensureDirectory(const std::string& path, mode_t mode);

// Opens for appending, write-only, creating the file with exactly `mode` when it is missing.
// An existing file keeps its mode and content.
Result<UniqueFd> openForAppend(const std::string& path, mode_t mode);

// Creates a new file holding `bytes` with exactly `mode`, whatever the umask, so the content
// is never readable by others even for a moment. Refuses to touch an existing file or a
// symbolic link ("open <path>: file exists"). A partly written file is removed.
Status writeFileExclusive(const std::string& path, std::string_view bytes, mode_t mode);

// Replaces the file's content in one step: readers see the old file or the new one, never a
// mix, even across a crash. Writes a temporary file beside the target, flushes it to disk,
// gives it exactly `mode`, renames it over the target and flushes the directory. When the
// target is a symbolic link, the file it points at is replaced and the link kept. On any
// failure the temporary file is removed and the target is untouched.
// With ModeRule::kKeepExisting the replaced file keeps its mode instead, and a
// new file gets `mode` less the umask, as a plain create would give it.
enum class ModeRule { kSet, kKeepExisting };
Status atomicWriteFile(const std::string& target, std::string_view bytes, mode_t mode,
                       ModeRule rule = ModeRule::kSet);
// The same, with every failure naming `target` ("write <target>: reason")
// rather than the temporary file: for files the user names, like the
// configuration.
Status atomicWriteFileNamed(const std::string& target, std::string_view bytes, mode_t mode,
                            ModeRule rule = ModeRule::kSet);

// atomicWriteFile for an executable replacing itself: the temporary file is named
// ".self-update-*" and the result has mode 0755.
Status atomicReplace(const std::string& target, std::string_view bytes);

enum class CopyMode {
  kExclusive,  // fail when the destination exists
  kReplace,    // replace an existing destination atomically
};
// Copies `src` to `dst`, which gets exactly `mode` from the start.
Status copyFileSecure(const std::string& src, const std::string& dst, mode_t mode,
                      CopyMode copyMode);

// Renames the file to a new unique name beside it ("<path>.replaced-XXXXXX") and returns that
// name, so a file about to be replaced can be put back with restoreFrom or dropped with
// removeFile.
Result<std::string> moveAside(const std::string& path);
// Renames `backup` over `path`, replacing whatever is there now.
Status restoreFrom(const std::string& backup, const std::string& path);

// Deletes a file; a missing file is an error of kind kNotFound.
Status removeFile(const std::string& path);
Status setMode(const std::string& path, mode_t mode);

}  // namespace stashwick::sys
