// Where one HTTP/1.1 request ends in the bytes read so far, under the daemon's limits. The
// serving loop reads whole requests this way before any thread works on them, so a client that
// sends slowly, sends too much or never finishes holds no thread and no unbounded memory.
#pragma once

#include <cstddef>
#include <optional>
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

// Lines end at "\n" (an "\r" before it is part of the line end); the lines of the head and of
// the trailers, and the line end after chunk data, must be "\r\n" (a bare "\n" is refused with
// 400: the HTTP library would read such a request otherwise). A head ends at its first empty line
// after the request line. The body is framed by Content-Length or by chunked transfer coding (both
// at once, another coding, or a malformed length is refused with 400). Chunk size lines (with their
// extensions) may hold little more than the data they announce: past 16 KiB of such framing beyond
// 16 bytes plus twice the data per chunk, the request is refused with 400, so a body of at most
// maxBodyBytes never takes more than about 20 times that on the wire.
//
// The framer reads a request as it arrives: each call is given every byte read so far (what an
// earlier call saw, with more appended) and looks only at what it has not taken apart yet, so
// a request costs time in proportion to its size however it is cut into reads. Once a call
// answers kComplete or kRefused, later calls give the same answer.
class RequestFramer {
 public:
  explicit RequestFramer(const RequestLimits& limits = {}) : limits_(limits) {}
  Framing advance(std::string_view bytes);

 private:
  enum class Phase { kHead, kBody, kChunkSize, kChunkData, kChunkEnd, kTrailers, kDone };
  Framing head(std::string_view bytes);
  // Chunked body: each phase's step answers when the framing stops there (more bytes needed,
  // or decided), and nothing when it moved on to the next phase.
  Framing chunked(std::string_view bytes);
  std::optional<Framing> chunkStep(std::string_view bytes);
  std::optional<Framing> chunkSize(std::string_view bytes);
  std::optional<Framing> chunkData(std::string_view bytes);
  std::optional<Framing> chunkEnd(std::string_view bytes);
  std::optional<Framing> trailer(std::string_view bytes);
  // The step moves on to phase `next`, at byte `at`, and gives no answer.
  std::nullopt_t moveTo(Phase next, size_t at);
  Framing decided(Framing verdict);

  RequestLimits limits_;
  Phase phase_ = Phase::kHead;
  size_t at_ = 0;  // the first byte not taken apart yet: always the start of a line or of data
  // Head.
  size_t lines_ = 0;
  bool chunked_ = false;
  bool hasLength_ = false;
  size_t contentLength_ = 0;
  // Body.
  size_t end_ = 0;       // kBody: where the request ends; kChunkData: where the chunk ends
  size_t total_ = 0;     // chunk data so far
  size_t overhead_ = 0;  // chunk framing beyond what the data sizes allow
  size_t trailerStart_ = 0;
  size_t trailers_ = 0;
  Framing verdict_;
};

// The framing of `bytes` read at once.
Framing frameRequest(std::string_view bytes, const RequestLimits& limits);

}  // namespace stashwick::daemon
