#include "daemon/request_framing.h"

#include <algorithm>
#include <cctype>

namespace stashwick::daemon {
namespace {

constexpr size_t kMaxChunkLine = 1024;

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

// The body of a chunked request starting at `at`: complete, incomplete or refused.
Framing frameChunked(std::string_view bytes, size_t at, const RequestLimits& limits) {
  size_t total = 0;
  while (true) {
    size_t end = lineEnd(bytes, at);
    if (end == std::string_view::npos) {
      if (bytes.size() - at > kMaxChunkLine) return malformed("chunk size line too long");
      return incomplete();
    }
    if (end - at > kMaxChunkLine) return malformed("chunk size line too long");
    std::string_view line = trim(bytes.substr(at, end - at - 1));
    line = trim(line.substr(0, line.find(';')));  // chunk extensions are ignored
    if (line.empty() || line.size() > 16) return malformed("bad chunk size");
    size_t size = 0;
    for (char c : line) {
      int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                  : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                  : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                              : -1;
      if (digit < 0) return malformed("bad chunk size");
      size = size * 16 + static_cast<size_t>(digit);
      if (size > limits.maxBodyBytes) return bodyTooLarge(limits);
    }
    at = end;
    if (size == 0) break;
    total += size;
    if (total > limits.maxBodyBytes) return bodyTooLarge(limits);
    if (bytes.size() - at < size) return incomplete();
    at += size;
    size_t close = lineEnd(bytes, at);
    if (close == std::string_view::npos) {
      if (bytes.size() - at >= 2) return malformed("chunk not followed by a line end");
      return incomplete();
    }
    if (!isEmptyLine(bytes.substr(at, close - at))) {
      return malformed("chunk not followed by a line end");
    }
    at = close;
  }
  // Trailer lines up to an empty one, held to the head's limits.
  size_t trailerStart = at;
  size_t trailers = 0;
  while (true) {
    size_t end = lineEnd(bytes, at);
    if (end == std::string_view::npos) {
      if (bytes.size() - trailerStart > limits.maxHeadBytes) return headTooLarge(limits);
      return incomplete();
    }
    if (end - trailerStart > limits.maxHeadBytes) return headTooLarge(limits);
    bool empty = isEmptyLine(bytes.substr(at, end - at));
    at = end;
    if (empty) return complete(at);
    if (++trailers > limits.maxHeaderCount) return headTooLarge(limits);
  }
}

}  // namespace

Framing frameRequest(std::string_view bytes, const RequestLimits& limits) {
  size_t at = 0;
  size_t lines = 0;
  bool chunked = false;
  bool hasLength = false;
  size_t contentLength = 0;
  while (true) {
    size_t end = lineEnd(bytes, at);
    if (end == std::string_view::npos) {
      if (bytes.size() > limits.maxHeadBytes) return headTooLarge(limits);
      return incomplete();
    }
    if (end > limits.maxHeadBytes) return headTooLarge(limits);
    std::string_view line = bytes.substr(at, end - at);
    at = end;
    if (lines > 0 && isEmptyLine(line)) break;
    if (++lines > limits.maxHeaderCount + 1) return headTooLarge(limits);
    if (lines == 1) continue;  // the request line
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
        return malformed("bad Content-Length");
      }
      size_t length = std::stoull(std::string(value));
      if (hasLength && length != contentLength) return malformed("conflicting Content-Length");
      hasLength = true;
      contentLength = length;
    } else if (equalsIgnoringCase(name, "Transfer-Encoding")) {
      if (!equalsIgnoringCase(value, "chunked")) return malformed("unsupported Transfer-Encoding");
      chunked = true;
    }
  }
  if (chunked && hasLength) return malformed("both Content-Length and Transfer-Encoding");
  if (chunked) return frameChunked(bytes, at, limits);
  if (contentLength > limits.maxBodyBytes) return bodyTooLarge(limits);
  if (bytes.size() - at < contentLength) return incomplete();
  return complete(at + contentLength);
}

}  // namespace stashwick::daemon
