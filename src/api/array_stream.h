// Splits a JSON reply that is one array into its elements as the bytes
// arrive, so a long list is decoded element by element instead of being held
// whole. Pure: no I/O, any chunking of the same bytes gives the same result.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace stashwick::api {

class ArrayStream {
 public:
  // Longest element accepted; a longer one fails rather than grows without bound.
  static constexpr size_t kMaxElement = size_t{64} << 20;

  // `onElement` receives the text of each top-level element in order (an
  // error from it stops the stream and is returned by feed()).
  explicit ArrayStream(std::function<Status(std::string_view element)> onElement);

  Status feed(std::string_view bytes);
  // The end of the body: "EOF" when it held nothing, "unexpected EOF" when
  // the array is not closed. A body that is not an array is parsed whole
  // here: null is an empty list, anything else fails as decoding it into a
  // list does.
  Status finish();

 private:
  enum class State {
    kStart,
    kWhole,
    kBeforeElement,
    kFirstElement,
    kInElement,
    kAfterElement,
    kDone
  };

  Status element(std::string_view bytes, size_t& i);
  Status emit(std::string_view element);

  std::function<Status(std::string_view)> onElement_;
  State state_ = State::kStart;
  std::string current_;  // the element read so far, or the whole body in kWhole
  int depth_ = 0;
  bool inString_ = false;
  bool escaped_ = false;
  bool scalar_ = false;  // the element is a number or literal: it ends at a delimiter
};

}  // namespace stashwick::api
