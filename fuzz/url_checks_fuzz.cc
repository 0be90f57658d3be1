// The address checks: a URL the client prepares for libcurl holds no byte a
// request line could be split on, and preparing it again changes nothing.
#include <cstdint>
#include <string>
#include <string_view>

#include "client/transport.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::string_view url(reinterpret_cast<const char*>(bytes), size);
  auto prepared = stashwick::prepareURL("GET", url);
  if (!prepared) {
    FUZZ_CHECK(!prepared.error().error.message().empty(), url);
    return 0;
  }
  for (char c : prepared->url) {
    const auto u = static_cast<unsigned char>(c);
    FUZZ_CHECK(u > 0x20 && u < 0x7F, prepared->url);
  }
  auto again = stashwick::prepareURL("GET", prepared->url);
  FUZZ_CHECK(again.has_value() && again->url == prepared->url, prepared->url);
  return 0;
}
