// The file that records the process number of a daemon we started.
#pragma once

#include <sys/types.h>

#include <string>

#include "base/error.h"

namespace stashwick::sys {

// Writes the number in decimal digits, without a line feed, mode 0600, replacing the file
// whole in one step.
Status writePidFile(const std::string& path, pid_t pid);

// Reads a number written by writePidFile; white space around it is ignored. Fails (kind
// kNotFound when the file is missing) unless the file holds a positive decimal number.
Result<pid_t> readPidFile(const std::string& path);

// Deletes the file; a missing file is not an error.
Status removePidFile(const std::string& path);

}  // namespace stashwick::sys
