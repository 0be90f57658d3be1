/*
 * Turns a child's output stream into prefixed text chunks. relayStream puts a stream reference, a
 * writer and a ChunkSplitter in a heap StreamRelay, then readNext and onRead alternate on the main
 * loop: each read is fed to the splitter and each complete chunk is written through relayText. At
 * end of stream or on an error, the splitter's remainder is written and the relay frees itself.
 */
#include "output_relay.h"

#include "base/text.h"

namespace stashwick::desktop {

std::vector<std::string> ChunkSplitter::feed(std::string_view data) {
  pending_.append(data);
  std::vector<std::string> chunks;
  size_t start = 0;
  while (start < pending_.size()) {
    size_t end = pending_.find('\n', start);
    if (end == std::string::npos) end = pending_.find('\r', start);
    // A line feed anywhere ahead wins over an earlier carriage return: with "a\rb\n" buffered, the
    // chunk is all of "a\rb\n".
    if (end != std::string::npos) {
      chunks.push_back(pending_.substr(start, end + 1 - start));
      start = end + 1;
      continue;
    }
    if (pending_.size() - start < maxChunk_) break;
    // Cut an overlong run, backing off so a UTF-8 sequence stays whole.
    size_t cut = start + maxChunk_;
    // Bytes of the form 10xxxxxx are UTF-8 continuation bytes. With maxChunk 4 and "abc" followed
    // by C3 A9, the cut lands on A9 and backs off to 3, so "abc" goes out and C3 A9 wait for more
    // data.
    for (size_t backoff = 0; backoff < 3 && (pending_[cut] & 0xC0) == 0x80; ++backoff) --cut;
    chunks.push_back(pending_.substr(start, cut - start));
    start = cut;
  }
  // Consumed bytes are dropped, and an unfinished line stays for the next feed.
  pending_.erase(0, start);
  return chunks;
}

std::optional<std::string> ChunkSplitter::finish() {
  if (pending_.empty()) return std::nullopt;
  std::string rest = std::move(pending_);
  // A moved-from string is left valid but unspecified; clearing it makes a second finish return
  // nullopt.
  pending_.clear();
  return rest;
}

std::string relayText(std::string_view chunk) { return "[backend] " + toValidUtf8(chunk); }

namespace {

struct StreamRelay {
  GInputStream* stream;
  RelayWriter write;
  ChunkSplitter splitter;
};

void readNext(StreamRelay* relay);

void onRead(GObject* source, GAsyncResult* result, gpointer data) {
  auto* relay = static_cast<StreamRelay*>(data);
  GError* error = nullptr;
  GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
  if (bytes == nullptr || g_bytes_get_size(bytes) == 0) {
    // End of stream, or a read error (which the relay does not report): pass
    // on what is left and stop.
    if (auto rest = relay->splitter.finish()) relay->write(relayText(*rest));
    if (bytes != nullptr) g_bytes_unref(bytes);
    g_clear_error(&error);
    // Drops the reference that relayStream took.
    g_object_unref(relay->stream);
    delete relay;
    return;
  }
  gsize size = 0;
  const char* chunkData = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  for (const std::string& chunk : relay->splitter.feed(std::string_view(chunkData, size))) {
    relay->write(relayText(chunk));
  }
  g_bytes_unref(bytes);
  // The next read is issued only after this one's chunks are written, so chunks keep their order.
  readNext(relay);
}

void readNext(StreamRelay* relay) {
  g_input_stream_read_bytes_async(relay->stream, 8192, G_PRIORITY_DEFAULT, nullptr, onRead, relay);
}

}  // namespace

void relayStream(GInputStream* stream, RelayWriter write) {
  auto* relay =
      new StreamRelay{G_INPUT_STREAM(g_object_ref(stream)), std::move(write), ChunkSplitter()};
  readNext(relay);
}

}  // namespace stashwick::desktop
