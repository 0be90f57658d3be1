// What every fuzz target shares: a failed invariant ends the run with a
// message and an abort, so libFuzzer keeps the input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace stashwick::fuzz {

[[noreturn]] inline void broken(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "invariant broken: %s\n%.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

#define FUZZ_CHECK(condition, detail)                                  \
  do {                                                                 \
    if (!(condition)) ::stashwick::fuzz::broken(#condition, (detail)); \
  } while (0)

// Splits the input at NUL bytes, e.g. into command-line words.
inline std::vector<std::string> splitAtNul(std::string_view data) {
  std::vector<std::string> words;
  size_t start = 0;
  while (start <= data.size()) {
    size_t end = data.find('\0', start);
    if (end == std::string_view::npos) end = data.size();
    words.emplace_back(data.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

}  // namespace stashwick::fuzz
