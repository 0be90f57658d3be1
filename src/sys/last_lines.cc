#include "sys/last_lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "sys/fd.h"
#include "sys/os_error.h"

namespace stashwick::sys {
namespace {

constexpr size_t kBlockSize = 64 * 1024;

std::string withoutCarriageReturn(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Splits complete text into lines; a final line feed ends the last line.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(withoutCarriageReturn(text.substr(start, end - start)));
    start = end + 1;
  }
  return lines;
}

Result<size_t> readAt(int fd, char* buffer, size_t size, off_t offset, const std::string& path) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(fd, buffer + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(osError("read", path, errno));
    }
    if (n == 0) break;  // the file shrank since we measured it
    done += static_cast<size_t>(n);
  }
  return done;
}

// Pipes and other unseekable files: read forward and keep a window of lines.
Result<std::vector<std::string>> lastLinesStreaming(int fd, const std::string& path, size_t count) {
  auto text = readAll(fd, path);
  if (!text) return fail(text.error());
  std::vector<std::string> lines = splitLines(*text);
  if (lines.size() > count) lines.erase(lines.begin(), lines.end() - static_cast<long>(count));
  return lines;
}

}  // namespace

Result<std::vector<std::string>> readLastLines(const std::string& path, size_t count) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return fail(osError("open", path, errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(osError("stat", path, errno));
  if (!S_ISREG(st.st_mode)) return lastLinesStreaming(fd.get(), path, count);
  if (count == 0 || st.st_size == 0) return std::vector<std::string>{};

  const off_t size = st.st_size;
  // Walk back block by block until `count` line breaks precede the final line; a line feed
  // that is the file's last byte only ends the last line and is not counted.
  std::string block(kBlockSize, '\0');
  off_t start = 0;
  size_t breaks = 0;
  off_t blockEnd = size;
  bool found = false;
  while (blockEnd > 0 && !found) {
    off_t blockStart = blockEnd > static_cast<off_t>(kBlockSize) ? blockEnd - kBlockSize : 0;
    size_t want = static_cast<size_t>(blockEnd - blockStart);
    auto got = readAt(fd.get(), block.data(), want, blockStart, path);
    if (!got) return fail(got.error());
    for (size_t i = *got; i-- > 0;) {
      off_t offset = blockStart + static_cast<off_t>(i);
      if (block[i] != '\n' || offset == size - 1) continue;
      if (++breaks == count) {
        start = offset + 1;
        found = true;
        break;
      }
    }
    blockEnd = blockStart;
  }

  std::string tail(static_cast<size_t>(size - start), '\0');
  auto got = readAt(fd.get(), tail.data(), tail.size(), start, path);
  if (!got) return fail(got.error());
  tail.resize(*got);
  return splitLines(tail);
}

}  // namespace stashwick::sys
