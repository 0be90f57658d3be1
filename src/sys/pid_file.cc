/*
 * Stores a daemon's process number as bare decimal text through atomicWriteFile and reads it back
 * with strict parsing. Removal treats a file that is already missing as success.
 */
#include "sys/pid_file.h"

#include <charconv>
#include <limits>
#include <string_view>

#include "base/text.h"
#include "sys/files.h"

namespace stashwick::sys {
namespace {

constexpr size_t kShownBytes = 40;

Error invalidPid(const std::string& path, std::string_view text) {
  // The error shows at most 40 bytes of what was found, with "..." when it is cut.
  std::string shown(text.substr(0, kShownBytes));
  if (text.size() > kShownBytes) shown += "...";
  return Error("invalid process number in " + path + ": " + quote(shown));
}

}  // namespace

Status writePidFile(const std::string& path, pid_t pid) {
  return atomicWriteFile(path, std::to_string(pid), 0600);
}

Result<pid_t> readPidFile(const std::string& path) {
  auto content = readFile(path);
  if (!content) return fail(content.error());
  std::string_view text = trimSpace(*content);
  std::string_view digits = text;
  // from_chars rejects a leading '+', so one is stripped here. A '-' is passed on, and the
  // resulting negative value fails the range check.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  long long value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // end must reach the last byte, so "12abc" fails; values above the pid_t maximum are refused
  // rather than truncated.
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || value <= 0 ||
      value > std::numeric_limits<pid_t>::max()) {
    return fail(invalidPid(path, text));
  }
  return static_cast<pid_t>(value);
}

Status removePidFile(const std::string& path) {
  auto removed = removeFile(path);
  if (!removed && removed.error().kind() == ErrorKind::kNotFound) return {};
  return removed;
}

}  // namespace stashwick::sys
