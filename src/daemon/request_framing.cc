#include "daemon/request_framing.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace stashwick::daemon {
namespace {

constexpr size_t kMaxChunkLine = 1024;
// Chunk framing: each chunk's size line may take this many bytes plus twice its data for free;
// what goes beyond adds up, and past the limit the request is refused.
constexpr size_t kChunkAllowance = 16;
constexpr size_t kMaxChunkOverhead = 16 * 1024;

Framing incomplete() { return {}; }

Framing complete(size_t length) {
  Framing f;
  f.kind = Framing::Kind::kComplete;
  f.length = length;
  return f;
}

Framing refused(int status, std::string code, std::string message) {
  Framing f;
  f.kind = Framing::Kind::kRefused;
  f.status = status;
  f.code = std::move(code);
  f.message = std::move(message);
  return f;
}

Framing headTooLarge(const RequestLimits& limits) {
  return refused(431, "HEADERS_TOO_LARGE",
                 "request head too large (at most " + std::to_string(limits.maxHeadBytes) +
                     " bytes and " + std::to_string(limits.maxHeaderCount) + " header lines)");
}

Framing bodyTooLarge(const RequestLimits& limits) {
  return refused(
      413, "PAYLOAD_TOO_LARGE",
      "request body too large (at most " + std::to_string(limits.maxBodyBytes) + " bytes)");
}

Framing malformed(std::string why) {
  return refused(400, "BAD_REQUEST", "malformed HTTP request: " + std::move(why));
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Finds the end of the line starting at `from`: the index after its "\n", or npos.
size_t lineEnd(std::string_view bytes, size_t from) {
  size_t nl = bytes.find('\n', from);
  return nl == std::string_view::npos ? nl : nl + 1;
}

bool isEmptyLine(std::string_view line) { return line == "\n" || line == "\r\n"; }

// The answer while the line being read has no end yet: more bytes are awaited until those
// since `from` pass `limit`, then the request is refused as `refuse` decides.
template <typename Refuse>
Framing awaitLineEnd(std::string_view bytes, size_t from, size_t limit, Refuse refuse) {
  if (bytes.size() - from > limit) return refuse();
  return incomplete();
}

// The value of a hex digit; -1 for any other character.
int hexDigit(char c) {
  if (std::isdigit(static_cast<unsigned char>(c))) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::nullopt_t RequestFramer::moveTo(Phase next, size_t at) {
  phase_ = next;
  at_ = at;
  return std::nullopt;
}

Framing RequestFramer::decided(Framing verdict) {
  phase_ = Phase::kDone;
  verdict_ = verdict;
  return verdict;
}

Framing RequestFramer::advance(std::string_view bytes) {
  switch (phase_) {
    case Phase::kDone:
      return verdict_;
    case Phase::kHead:
      return head(bytes);
    case Phase::kBody:
      if (bytes.size() < end_) return incomplete();
      return decided(complete(end_));
    default:
      return chunked(bytes);
  }
}

Framing RequestFramer::head(std::string_view bytes) {
  while (true) {
    size_t end = lineEnd(bytes, at_);
    if (end == std::string_view::npos) {
      return awaitLineEnd(bytes, 0, limits_.maxHeadBytes,
                          [&] { return decided(headTooLarge(limits_)); });
    }
    if (end > limits_.maxHeadBytes) return decided(headTooLarge(limits_));
    std::string_view line = bytes.substr(at_, end - at_);
    at_ = end;
    // The HTTP library skips a head line that ends in a bare LF (a header it would not see,
    // a head it would not find the end of), so such a request would run with other headers
    // or another body than the ones framed here.
    if (!line.ends_with("\r\n")) return decided(malformed("head line not ended by CR LF"));
    if (lines_ > 0 && isEmptyLine(line)) break;
    if (++lines_ > limits_.maxHeaderCount + 1) return decided(headTooLarge(limits_));
    if (lines_ == 1) continue;  // the request line
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;  // the HTTP library refuses it
    std::string_view name = line.substr(0, colon);
    std::string_view value = trim(line.substr(colon + 1));
    if (value.ends_with('\n')) value.remove_suffix(1);
    value = trim(value);
    if (equalsIgnoringCase(name, "Content-Length")) {
      if (value.empty() || value.size() > 19 ||
          !std::all_of(value.begin(), value.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        return decided(malformed("bad Content-Length"));
      }
      size_t length = std::stoull(std::string(value));
      if (hasLength_ && length != contentLength_) {
        return decided(malformed("conflicting Content-Length"));
      }
      hasLength_ = true;
      contentLength_ = length;
    } else if (equalsIgnoringCase(name, "Transfer-Encoding")) {
      if (!equalsIgnoringCase(value, "chunked")) {
        return decided(malformed("unsupported Transfer-Encoding"));
      }
      chunked_ = true;
    }
  }
  if (chunked_ && hasLength_) {
    return decided(malformed("both Content-Length and Transfer-Encoding"));
  }
  if (chunked_) {
    phase_ = Phase::kChunkSize;
    return chunked(bytes);
  }
  if (contentLength_ > limits_.maxBodyBytes) return decided(bodyTooLarge(limits_));
  phase_ = Phase::kBody;
  end_ = at_ + contentLength_;
  return advance(bytes);
}

Framing RequestFramer::chunked(std::string_view bytes) {
  while (true) {
    if (std::optional<Framing> answer = chunkStep(bytes)) return *answer;
  }
}

std::optional<Framing> RequestFramer::chunkStep(std::string_view bytes) {
  switch (phase_) {
    case Phase::kChunkSize:
      return chunkSize(bytes);
    case Phase::kChunkData:
      return chunkData(bytes);
    case Phase::kChunkEnd:
      return chunkEnd(bytes);
    case Phase::kTrailers:
      return trailer(bytes);
    default:
      return advance(bytes);
  }
}

std::optional<Framing> RequestFramer::chunkSize(std::string_view bytes) {
  size_t end = lineEnd(bytes, at_);
  if (end == std::string_view::npos) {
    return awaitLineEnd(bytes, at_, kMaxChunkLine,
                        [&] { return decided(malformed("chunk size line too long")); });
  }
  if (end - at_ > kMaxChunkLine) return decided(malformed("chunk size line too long"));
  std::string_view line = trim(bytes.substr(at_, end - at_ - 1));
  line = trim(line.substr(0, line.find(';')));  // chunk extensions are ignored
  if (line.empty() || line.size() > 16) return decided(malformed("bad chunk size"));
  size_t size = 0;
  for (char c : line) {
    int digit = hexDigit(c);
    if (digit < 0) return decided(malformed("bad chunk size"));
    size = size * 16 + static_cast<size_t>(digit);
    if (size > limits_.maxBodyBytes) return decided(bodyTooLarge(limits_));
  }
  // Many tiny chunks with long extensions would make a small body take gigabytes.
  overhead_ += end - at_;
  overhead_ -= std::min(overhead_, kChunkAllowance + 2 * size);
  if (overhead_ > kMaxChunkOverhead) {
    return decided(malformed("too much chunk framing for the data it carries"));
  }
  if (size == 0) {
    trailerStart_ = end;
    return moveTo(Phase::kTrailers, end);
  }
  total_ += size;
  if (total_ > limits_.maxBodyBytes) return decided(bodyTooLarge(limits_));
  end_ = end + size;
  return moveTo(Phase::kChunkData, end);
}

std::optional<Framing> RequestFramer::chunkData(std::string_view bytes) {
  if (bytes.size() < end_) return incomplete();
  return moveTo(Phase::kChunkEnd, end_);
}

std::optional<Framing> RequestFramer::chunkEnd(std::string_view bytes) {
  size_t close = lineEnd(bytes, at_);
  if (close == std::string_view::npos) {
    return awaitLineEnd(bytes, at_, 1,
                        [&] { return decided(malformed("chunk not followed by a line end")); });
  }
  // CR LF exactly: the HTTP library ends the body early at anything else.
  if (bytes.substr(at_, close - at_) != "\r\n") {
    return decided(malformed("chunk not followed by CR LF"));
  }
  return moveTo(Phase::kChunkSize, close);
}

std::optional<Framing> RequestFramer::trailer(std::string_view bytes) {
  // Trailer lines up to an empty one, held to the head's limits.
  size_t end = lineEnd(bytes, at_);
  if (end == std::string_view::npos) {
    return awaitLineEnd(bytes, trailerStart_, limits_.maxHeadBytes,
                        [&] { return decided(headTooLarge(limits_)); });
  }
  if (end - trailerStart_ > limits_.maxHeadBytes) return decided(headTooLarge(limits_));
  std::string_view line = bytes.substr(at_, end - at_);
  if (!line.ends_with("\r\n")) return decided(malformed("trailer line not ended by CR LF"));
  bool empty = line == "\r\n";
  at_ = end;
  if (empty) return decided(complete(at_));
  if (++trailers_ > limits_.maxHeaderCount) return decided(headTooLarge(limits_));
  return std::nullopt;
}

Framing frameRequest(std::string_view bytes, const RequestLimits& limits) {
  return RequestFramer(limits).advance(bytes);
}

}  // namespace stashwick::daemon
