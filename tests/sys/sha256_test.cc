/*
 * Checks sha256Hex against fixed lowercase hex digests for three inputs: a three-letter string,
 * the empty string, and three bytes with a zero byte in the middle.
 */
#include "sys/sha256.h"

#include <gtest/gtest.h>

namespace stashwick::sys {
namespace {

TEST(Sha256Test, KnownDigests) {
  struct Case {
    std::string input;
    std::string digest;
  };
  const Case cases[] = {
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {std::string("a\0b", 3), "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"},
  };
  // The input's size is printed instead of its text, since an input may hold a zero byte.
  for (const Case& c : cases) EXPECT_EQ(sha256Hex(c.input), c.digest) << c.input.size() << " bytes";
}

}  // namespace
}  // namespace stashwick::sys
