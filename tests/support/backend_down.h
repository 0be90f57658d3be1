// What the command line says when the daemon does not answer, for the tests
// of commands that need it.
#pragma once

#include <string>

namespace stashwick::testkit {

// Standard output with the short hint.
inline const std::string kBackendDownShortHint = "ℹ Start it with: stashwick daemon start\n";

// Standard output of status when it cannot connect: the long hint's opening.
inline const std::string kBackendNotRunningNotice =
    "\n"
    "ℹ The Quillmoor backend is not running.\n"
    "\n"
    "ℹ To start it:\n"
    "  $ stashwick daemon start\n";

// Standard output with the long hint.
inline const std::string kBackendDownLongHint = kBackendNotRunningNotice +
                                                "\n"
                                                "ℹ Or run with --foreground for debugging:\n"
                                                "  $ stashwick daemon start --foreground\n";

// Standard error with either hint: the notice, then the error the command
// ends with.
inline const std::string kBackendDownErrors =
    "✗ Cannot connect to backend daemon\n✗ cannot connect to backend daemon\n";

}  // namespace stashwick::testkit
