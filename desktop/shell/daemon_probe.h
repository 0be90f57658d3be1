// Asks the daemon's address whether a daemon already answers there, within a
// short bound, so the program can use it instead of starting its own.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace stashwick::desktop {

struct ProbeResult {
  enum class Outcome {
    kAnswered,  // the health check answered with a 2xx status: a daemon runs there
    kForeign,   // something answered HTTP, but not as the daemon does
    kNothing,   // refused, unreachable or no answer within the bound
  };
  Outcome outcome = Outcome::kNothing;
  int httpStatus = 0;
  std::string detail;  // why nothing answered, for the logs
};

using ProbeDone = std::function<void(ProbeResult)>;

// GET `url` on the main loop, bounded by `bound` in all; `done` runs once,
// from the main loop. No proxy is ever used: the address is a loopback one.
void probeDaemon(const std::string& url, std::chrono::milliseconds bound, ProbeDone done);

}  // namespace stashwick::desktop
