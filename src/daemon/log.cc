#include "daemon/log.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>

#include "base/time.h"

namespace stashwick::daemon {
namespace {
std::mutex logMutex;
std::atomic<bool> logEnabled{true};
}  // namespace

void setLogEnabled(bool enabled) { logEnabled = enabled; }

void logLine(std::string_view text) {
  if (!logEnabled) return;
  std::string line = Time::fromSys(std::chrono::system_clock::now()).formatRFC3339();
  line += ' ';
  line += text;
  line += '\n';
  std::lock_guard lock(logMutex);
  const char* data = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, data, left);
    if (n <= 0) return;
    data += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace stashwick::daemon
