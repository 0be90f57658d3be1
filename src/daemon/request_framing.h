// Where one HTTP/1.1 request ends in the bytes read so far, under the daemon's limits. The
// serving loop reads whole requests this way before any thread works on them, so a client that
// sends slowly, sends too much or never finishes holds no thread and no unbounded memory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace stashwick::daemon {

struct RequestLimits {
  size_t maxHeadBytes = 16 * 1024;  // request line and header lines, line ends included
  size_t maxHeaderCount = 100;
  size_t maxBodyBytes = 1 << 20;  // after chunked framing is removed
};

struct Framing {
  enum class Kind { kIncomplete, kComplete, kRefused };
  Kind kind = Kind::kIncomplete;
  size_t length = 0;  // kComplete: bytes of this request (head, body and chunk framing)
  int status = 0;     // kRefused: the answer, 400, 413 or 431
  std::string code;   // kRefused: the error code of the answer
  std::string message;
};

// Lines end at "\n" (an "\r" before it is part of the line end). A head ends at its first
// empty line after the request line. The body is framed by Content-Length or by chunked
// transfer coding (both at once, another coding, or a malformed length is refused with 400).
Framing frameRequest(std::string_view bytes, const RequestLimits& limits);

}  // namespace stashwick::daemon
