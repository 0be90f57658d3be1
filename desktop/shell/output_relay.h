// Relays a child's standard output and error to our standard error, each chunk
// prefixed with "[backend] ".
#pragma once

#include <gio/gio.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stashwick::desktop {

// Cuts a byte stream into relay chunks: up to and including the first line
// feed; when the buffered data holds no line feed, up to and including the
// first carriage return; at the end of the stream whatever is left. A run
// longer than maxChunk without either is passed on in pieces, so a child that
// never ends a line cannot grow our memory without bound.
class ChunkSplitter {
 public:
  explicit ChunkSplitter(std::size_t maxChunk = 64 * 1024) : maxChunk_(maxChunk) {}

  std::vector<std::string> feed(std::string_view data);
  std::optional<std::string> finish();

 private:
  std::size_t maxChunk_;
  std::string pending_;
};

// "[backend] " and the chunk, invalid UTF-8 replaced with U+FFFD; no line feed added.
std::string relayText(std::string_view chunk);

using RelayWriter = std::function<void(std::string_view text)>;

// Reads the stream on the main loop until it ends or fails, writing each chunk
// through `write`. Detached: it frees itself when the stream is done. Read
// errors end the relay of that stream silently.
void relayStream(GInputStream* stream, RelayWriter write);

}  // namespace stashwick::desktop
