/*
 * Implements the owned descriptor and the loops that move a whole buffer through it. release hands
 * out the number and leaves the object empty, and reset closes any held descriptor before taking
 * the new one; move assignment is built from those two. writeAll and readAll retry on EINTR and
 * turn other failures into errors that name `path`.
 */
#include "sys/fd.h"

#include <unistd.h>

#include <cerrno>

#include "sys/os_error.h"

namespace stashwick::sys {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

int UniqueFd::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

Status UniqueFd::close(std::string_view path) {
  int fd = release();
  if (fd < 0) return {};
  // Linux releases the descriptor even when close fails, so it is never retried.
  if (::close(fd) != 0 && errno != EINTR) return fail(osError("close", path, errno));
  return {};
}

Status writeAll(int fd, std::string_view bytes, std::string_view path) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(osError("write", path, errno));
    }
    // A short write leaves the rest for the next round: 100 bytes with n = 60 leaves 40 to write.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Result<std::string> readAll(int fd, std::string_view path) {
  std::string data;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(osError("read", path, errno));
    }
    // A zero-byte read is end of file, the only way out besides an error.
    if (n == 0) return data;
    data.append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace stashwick::sys
