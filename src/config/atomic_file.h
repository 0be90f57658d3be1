// Whole-file reads and crash-safe replacement of a file, for the
// configuration (on the system layer in sys/files.h).
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace stashwick {

// The file's bytes. Errors read "open <path>: no such file or directory" and
// the like; a missing file has kind kNotFound.
Result<std::string> readWholeFile(const std::string& path);

// Replaces `path` with `content` so that readers see either the old file or
// the new one, never a mix: the bytes go to a temporary file beside it, are
// flushed to disk, and the temporary file is renamed over the target. A new
// file gets 0644 (less the umask), an existing one keeps its mode; a symbolic
// link is followed and its target replaced. On failure the old file is left
// untouched and the temporary file removed.
Status writeFileAtomically(const std::string& path, std::string_view content);

// Creates `dir` and its missing parents with the given mode.
Status makeDirectories(const std::string& dir, unsigned mode);

}  // namespace stashwick
