// An owned file descriptor and whole-buffer reads and writes on it.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace stashwick::sys {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release();
  void reset(int fd = -1);
  // Closes now and reports the result, which matters after writes on some file systems.
  // `path` only names the file in the error.
  Status close(std::string_view path);

 private:
  int fd_ = -1;
};

// Writes every byte, retrying short writes and interruptions. `path` names the file in errors.
Status writeAll(int fd, std::string_view bytes, std::string_view path);
// Reads until end of file.
Result<std::string> readAll(int fd, std::string_view path);

}  // namespace stashwick::sys
