// Finding programs: PATH lookup, the running executable, symbolic links.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace stashwick::sys {

// The file exists (after following links), is not a directory and has an execute bit.
bool isExecutableFile(const std::string& path);

// Resolves a program the way a shell would, without running one: a name containing "/" is
// checked as it stands; any other name is searched in the directories of `pathList` (a
// colon-separated PATH value). Empty and relative PATH entries are skipped, so a program
// in the current directory is never picked up by accident. Fails with
// `exec: "<name>": executable file not found in $PATH` (kind kNotFound).
Result<std::string> findExecutable(std::string_view name, std::string_view pathList);

// findExecutable with the PATH of this process.
Result<std::string> findExecutableInPath(std::string_view name);

// The file this process was started from, as the kernel reports it (/proc/self/exe).
Result<std::string> currentExecutable();

// The absolute path with every symbolic link and "."/".." resolved; the file must exist.
Result<std::string> resolveSymlinks(const std::string& path);

}  // namespace stashwick::sys
