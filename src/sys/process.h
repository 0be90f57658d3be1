// Looking at and signalling processes by number.
#pragma once

#include <sys/types.h>

#include <string>

#include "base/context.h"
#include "base/error.h"

namespace stashwick::sys {

// True when a process with this number exists and has not ended: the null signal reaches it
// (a process of another user, which refuses it, counts as alive) and it is not a zombie
// waiting to be reaped. Numbers below 1 never name one process and give false.
bool processAlive(pid_t pid);

// Whether the live process `pid` runs the program `expected`: a path (containing "/"), or a
// bare executable name. Its executable (/proc/<pid>/exe, also after the file was replaced
// on disk) must be that program, or, for an interpreted script, the script must be the
// first argument given to the interpreter. Where the executable cannot be read (another
// user's process), the command line and then the process name are compared by name.
// A process number reused by an unrelated program gives false.
bool isOurProcess(pid_t pid, const std::string& expected);

// Sends SIGTERM; fails with "no such process" when it is gone, or "invalid process id 0".
Status terminate(pid_t pid);

// Waits until processAlive turns false or the context ends ("context deadline exceeded").
Status waitForExit(pid_t pid, const Context& context);

}  // namespace stashwick::sys
