/*
 * Formats log records and writes them to standard error. logLine puts the current time in front of
 * the text, passes the text through escapedForLog, and writes the finished line while holding a
 * process-wide mutex, so lines from concurrent threads do not interleave. An atomic flag can turn
 * logging off.
 */
#include "daemon/log.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

#include "base/text.h"
#include "base/time.h"

namespace stashwick::daemon {
namespace {
std::mutex logMutex;
std::atomic<bool> logEnabled{true};
}  // namespace

void setLogEnabled(bool enabled) { logEnabled = enabled; }

std::string escapedForLog(std::string_view text) {
  std::string valid = toValidUtf8(text);
  std::string out;
  out.reserve(valid.size());
  char buffer[8];
  for (size_t i = 0; i < valid.size(); ++i) {
    const auto byte = static_cast<unsigned char>(valid[i]);
    if (byte == 0xC2 && i + 1 < valid.size() && static_cast<unsigned char>(valid[i + 1]) <= 0x9F) {
      // U+0080 to U+009F: C1 controls, which terminals may act on.
      std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned char>(valid[++i]));
      out += buffer;
    } else if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      std::snprintf(buffer, sizeof buffer, "\\x%02x", byte);
      out += buffer;
    } else {
      out += valid[i];
    }
  }
  return out;
}

void logLine(std::string_view text) {
  if (!logEnabled) return;
  std::string line = Time::fromSys(std::chrono::system_clock::now()).formatRFC3339();
  line += ' ';
  line += escapedForLog(text);
  line += '\n';
  std::lock_guard lock(logMutex);
  const char* data = line.data();
  size_t left = line.size();
  while (left > 0) {
    // write may accept fewer bytes than asked, so this loops until the whole line is out; on an
    // error or a zero return the rest of the line is dropped.
    ssize_t n = ::write(STDERR_FILENO, data, left);
    if (n <= 0) return;
    data += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace stashwick::daemon
