// The command-line parser: any list of words either runs a command or ends
// with an error, never a crash; numbers and durations read back what they
// print.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/duration.h"
#include "cmdline/numbers.h"
#include "fuzz_check.h"
#include "tree_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::string_view data(reinterpret_cast<const char*>(bytes), size);
  std::vector<std::string> words = stashwick::fuzz::splitAtNul(data);

  stashwick::cmdline::testing::Tree tree;
  (void)tree.run(words);

  using namespace stashwick;
  for (const std::string& word : words) {
    if (auto n = cmdline::parseInt(word)) {
      auto back = cmdline::parseInt(std::to_string(*n));
      FUZZ_CHECK(back && *back == *n, word);
    }
    if (auto f = cmdline::parseFloat(word); f && std::isfinite(*f)) {
      auto back = cmdline::parseFloat(cmdline::formatFloat(*f));
      FUZZ_CHECK(back && (*back == *f), word + " -> " + cmdline::formatFloat(*f));
    }
    if (auto d = parseDuration(word)) {
      auto back = parseDuration(formatDuration(*d));
      FUZZ_CHECK(back && *back == *d, word + " -> " + formatDuration(*d));
    }
  }
  return 0;
}
