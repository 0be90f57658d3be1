#include "sidecar.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace stashwick::desktop {
namespace {

TEST(SidecarPathTest, NextToTheExecutable) {
  EXPECT_EQ(sidecarPathFor("/opt/quillmoor/stashwick-web", "stashwick-backend").value(),
            "/opt/quillmoor/stashwick-backend");
  EXPECT_EQ(sidecarPathFor("/stashwick-web", "stashwick-backend").value(), "/stashwick-backend");
  for (const char* exe : {"/", "", "stashwick-web"}) {
    auto path = sidecarPathFor(exe, "stashwick-backend");
    ASSERT_FALSE(path.has_value()) << exe;
    EXPECT_EQ(path.error().message(),
              "the program's own path \"" + std::string(exe) + "\" has no parent directory");
  }
}

TEST(SidecarPathTest, ResolvesTheRunningProgram) {
  char exe[4096];
  ssize_t size = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(size, 0);
  std::string own(exe, size);
  EXPECT_EQ(sidecarPath("stashwick-backend").value(),
            own.substr(0, own.rfind('/')) + "/stashwick-backend");
}

}  // namespace
}  // namespace stashwick::desktop
