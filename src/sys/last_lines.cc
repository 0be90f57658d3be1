#include "sys/last_lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "sys/fd.h"
#include "sys/os_error.h"

namespace stashwick::sys {
namespace {

constexpr size_t kBlockSize = 64 * 1024;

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

// Where a cut at `limit` bytes lands without splitting a UTF-8 sequence.
size_t characterBoundary(const std::string& text, size_t limit) {
  size_t cut = std::min(limit, text.size());
  size_t back = 0;
  while (cut > 0 && back < 3 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
    --cut;
    ++back;
  }
  return cut;
}

// One line [begin, end) of the file (end excludes the line feed), shortened when too long.
Result<std::string> readLine(int fd, off_t begin, off_t end, size_t maxLineBytes,
                             const std::string& path) {
  const size_t length = static_cast<size_t>(end - begin);
  // One byte more than kept, so a dropped carriage return or a character boundary can be seen.
  std::string line(std::min(length, maxLineBytes + 1), '\0');
  auto got = readAt(fd, line.data(), line.size(), begin, path);
  if (!got) return fail(got.error());
  line.resize(*got);
  if (length <= maxLineBytes || (length == maxLineBytes + 1 && line.back() == '\r')) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  const size_t kept = characterBoundary(line, maxLineBytes);
  line.resize(kept);
  size_t more = length - kept;
  line += " … [" + std::to_string(more) + " more bytes]";
  return line;
}

}  // namespace

Result<std::vector<std::string>> readLastLines(const std::string& path, size_t count,
                                               size_t maxLineBytes) {
  // Not blocking, so a named pipe is refused rather than waited on.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return fail(osError("open", path, errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(osError("stat", path, errno));
  if (!S_ISREG(st.st_mode)) return fail(Error(path + " is not a regular file"));
  if (count == 0 || st.st_size == 0) return std::vector<std::string>{};

  const off_t size = st.st_size;
  // A line feed that is the file's last byte only ends the last line.
  const off_t contentEnd = size - 1;
  // Walk back block by block, noting where lines start, until `count` lines are found; only
  // one block is held at a time.
  std::vector<off_t> breaks;  // offsets of line feeds ending the lines before the kept ones
  std::string block(kBlockSize, '\0');
  off_t blockEnd = size;
  while (blockEnd > 0 && breaks.size() < count) {
    off_t blockStart = blockEnd > static_cast<off_t>(kBlockSize) ? blockEnd - kBlockSize : 0;
    size_t want = static_cast<size_t>(blockEnd - blockStart);
    auto got = readAt(fd.get(), block.data(), want, blockStart, path);
    if (!got) return fail(got.error());
    for (size_t i = *got; i-- > 0;) {
      off_t offset = blockStart + static_cast<off_t>(i);
      if (block[i] != '\n' || offset == contentEnd) continue;
      breaks.push_back(offset);
      if (breaks.size() == count) break;
    }
    blockEnd = blockStart;
  }

  // Line starts, oldest first: after each break, or the file's start when fewer were found.
  std::vector<off_t> starts;
  if (breaks.size() < count) starts.push_back(0);
  for (auto it = breaks.rbegin(); it != breaks.rend(); ++it) starts.push_back(*it + 1);

  std::vector<std::string> lines;
  lines.reserve(starts.size());
  for (size_t i = 0; i < starts.size(); ++i) {
    off_t end = i + 1 < starts.size() ? starts[i + 1] - 1 : size;
    if (i + 1 == starts.size() && end > starts[i]) {
      // The last line: its final line feed, when there is one, is not part of it.
      char last = '\0';
      auto got = readAt(fd.get(), &last, 1, end - 1, path);
      if (!got) return fail(got.error());
      if (*got == 1 && last == '\n') --end;
    }
    auto line = readLine(fd.get(), starts[i], end, maxLineBytes, path);
    if (!line) return fail(line.error());
    lines.push_back(std::move(*line));
  }
  return lines;
}

}  // namespace stashwick::sys
