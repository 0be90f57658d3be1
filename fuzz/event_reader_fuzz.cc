// The event reader: whatever the daemon streams, events come out the same
// however the bytes are cut into reads, and reading never fails but for a
// line over the limit.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/sse.h"
#include "fuzz_check.h"

namespace {

struct Event {
  std::string id, name, data;
  bool operator==(const Event&) const = default;
};

std::vector<Event> readAll(const std::vector<std::string_view>& pieces, bool& ok) {
  std::vector<Event> events;
  stashwick::SSEReader reader(
      [&](const std::string& id, const std::string& name, const std::string& data) {
        events.push_back({id, name, data});
      });
  ok = true;
  for (std::string_view piece : pieces) {
    if (!reader.feed(piece)) {
      ok = false;
      break;
    }
  }
  return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 1) return 0;
  // The first byte picks the read size for the second pass.
  const size_t step = bytes[0] % 17 + 1;
  std::string_view data(reinterpret_cast<const char*>(bytes) + 1, size - 1);

  bool wholeOk = false;
  std::vector<Event> whole = readAll({data}, wholeOk);
  std::vector<std::string_view> pieces;
  for (size_t at = 0; at < data.size(); at += step) pieces.push_back(data.substr(at, step));
  bool piecesOk = false;
  std::vector<Event> cut = readAll(pieces, piecesOk);

  FUZZ_CHECK(wholeOk && piecesOk, data);
  FUZZ_CHECK(whole == cut, data);
  for (const Event& e : whole) {
    // Fields never carry the line breaks that delimit them.
    FUZZ_CHECK(e.id.find('\n') == std::string::npos, e.id);
    FUZZ_CHECK(e.name.find('\n') == std::string::npos, e.name);
  }
  return 0;
}
