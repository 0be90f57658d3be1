/*
 * Splits a reply body into array elements as chunks arrive. feed() steps through the array's
 * brackets and commas and passes each element's bytes to element(). element() tracks strings,
 * escapes and nesting depth. When an element ends, emit() passes it to the callback and resets for
 * the next one. An element cut by a chunk boundary waits in current_; depth_, inString_, escaped_
 * and scalar_ carry over to the next feed(). finish() must follow the last feed() to judge how the
 * body ended.
 */
#include "api/array_stream.h"

#include "api/json.h"

namespace stashwick::api {
namespace {

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

Error invalidCharacter(char c, std::string_view where) {
  // A single quote is shown as '\'' and any other byte between single quotes, e.g. invalid
  // character ',' looking for beginning of value.
  std::string shown = c == '\'' ? "'\\''" : std::string("'") + c + "'";
  return Error("invalid character " + shown + " " + std::string(where));
}

}  // namespace

ArrayStream::ArrayStream(std::function<Status(std::string_view)> onElement)
    : onElement_(std::move(onElement)) {}

Status ArrayStream::emit(std::string_view element) {
  // The callback runs before current_ is cleared, so a view into current_ stays valid during the
  // call. A missing callback counts as success.
  Status s = onElement_ ? onElement_(element) : Status{};
  current_.clear();
  depth_ = 0;
  scalar_ = false;
  state_ = State::kAfterElement;
  return s;
}

// Consumes bytes of the element under way from bytes[i]; leaves i on the
// first byte after it (or at the end).
Status ArrayStream::element(std::string_view bytes, size_t& i) {
  const size_t start = i;
  bool done = false;
  for (; i < bytes.size() && !done; ++i) {
    const char c = bytes[i];
    if (inString_) {
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        inString_ = false;
        // A closing quote ends the element only at depth 0, i.e. when the element is itself a
        // string. Inside an object or array it only ends that member's text.
        done = depth_ == 0;
      }
      continue;
    }
    if (scalar_) {
      // A number or literal has no closing byte, so it ends at the first space, ',' or ']'. The
      // break skips the loop's ++i, which leaves i on that delimiter for feed() to read. In [12,3]
      // the element is 12 and i stops on the comma.
      if (isJsonSpace(c) || c == ',' || c == ']') {
        done = true;
        break;  // the delimiter belongs to the array
      }
      continue;
    }
    if (c == '"') {
      inString_ = true;
    } else if (c == '{' || c == '[') {
      ++depth_;
    } else if (c == '}' || c == ']') {
      // Once depth returns to 0 the element is done; the loop still runs ++i, so i lands just past
      // the closing bracket.
      if (--depth_ <= 0) done = true;
    } else if (depth_ == 0 && !isJsonSpace(c)) {
      scalar_ = true;
    }
  }
  // The limit counts the bytes already buffered plus this chunk's share, so an oversized element
  // fails however the bytes were split.
  if (current_.size() + (i - start) > kMaxElement) {
    return fail("reply list element larger than " + std::to_string(kMaxElement) + " bytes");
  }
  // An element inside one chunk is handed on where it lies.
  if (done && current_.empty()) return emit(bytes.substr(start, i - start));
  current_.append(bytes.substr(start, i - start));
  if (done) return emit(current_);
  return {};
}

Status ArrayStream::feed(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const char c = bytes[i];
    switch (state_) {
      case State::kStart:
        if (isJsonSpace(c)) {
          ++i;
        } else if (c == '[') {
          state_ = State::kFirstElement;
          ++i;
        } else {
          // Any byte other than '[' is not consumed, so the whole body, starting with it, is
          // buffered for finish() to parse.
          state_ = State::kWhole;
        }
        break;
      case State::kWhole:
        if (current_.size() + (bytes.size() - i) > kMaxElement) {
          return fail("reply larger than " + std::to_string(kMaxElement) + " bytes");
        }
        current_.append(bytes.substr(i));
        i = bytes.size();
        break;
      case State::kFirstElement:
      case State::kBeforeElement:
        if (isJsonSpace(c)) {
          ++i;
        } else if (c == ']' && state_ == State::kFirstElement) {
          state_ = State::kDone;
          ++i;
        } else if (c == ']' || c == ',') {
          return fail(invalidCharacter(c, "looking for beginning of value"));
        } else {
          // i is not advanced: element() must see the first byte to tell a string, container or
          // scalar apart.
          state_ = State::kInElement;
        }
        break;
      case State::kInElement:
        if (auto s = element(bytes, i); !s) return s;
        break;
      case State::kAfterElement:
        if (isJsonSpace(c)) {
          ++i;
        } else if (c == ',') {
          state_ = State::kBeforeElement;
          ++i;
        } else if (c == ']') {
          state_ = State::kDone;
          ++i;
        } else {
          return fail(invalidCharacter(c, "after array element"));
        }
        break;
      case State::kDone:
        if (!isJsonSpace(c)) return fail(invalidCharacter(c, "after top-level value"));
        ++i;
        break;
    }
  }
  return {};
}

Status ArrayStream::finish() {
  switch (state_) {
    case State::kStart:
      // Only whitespace, or nothing at all, was fed.
      return fail("EOF");
    case State::kDone:
      return {};
    case State::kWhole: {
      auto j = parseJson(current_);
      if (!j) return fail(j.error());
      // A top-level null emits no elements and succeeds, so it reads as an empty list. A body {}
      // fails as: cannot unmarshal object into value of type list.
      if (j->is_null()) return {};
      return fail(typeError(*j, "value", "list"));
    }
    default:
      // Any state inside the array means the body stopped early, including a number that no
      // delimiter has closed, as in [1.
      return fail("unexpected EOF");
  }
}

}  // namespace stashwick::api
