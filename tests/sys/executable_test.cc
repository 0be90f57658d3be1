/*
 * Tests lookup of a program along a colon-separated search path, finding the running binary, and
 * following symbolic links. Each lookup case gives a name, a PATH string and either the expected
 * absolute path or an empty string for "not found". The loop then checks the returned path, or the
 * exact error message and its kind.
 */
#include "sys/executable.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "test_util.h"

namespace stashwick::sys {
namespace {

using testing::makeScript;
using testing::TempDir;
using testing::writeText;

TEST(FindExecutableTest, SearchesPathInOrder) {
  TempDir dir;
  // Four directories serve as PATH entries. Both a and b hold "tool", so the order of entries
  // decides which one is returned.
  for (const char* sub : {"a", "b", "c", "d"}) ::mkdir((dir / sub).c_str(), 0755);
  makeScript(dir, "a/tool", "");
  makeScript(dir, "b/tool", "");
  writeText(dir / "c/plain", "");  // no execute bit
  ::mkdir((dir / "d/folder").c_str(), 0755);
  makeScript(dir, "d/plain", "");

  struct Case {
    std::string name;
    std::string path;
    std::string expected;  // empty: not found
  };
  const std::string a = dir / "a", b = dir / "b", c = dir / "c", d = dir / "d";
  // With PATH "a:b" the first entry holding an executable wins, so "tool" gives a/tool; reversed
  // it gives b/tool. An entry with a trailing slash still yields b/tool with a single slash.
  const Case cases[] = {
      {"tool", a + ":" + b, a + "/tool"},
      {"tool", b + ":" + a, b + "/tool"},
      {"tool", b + "/:" + a, b + "/tool"},
      {"plain", c + ":" + d, d + "/plain"},  // the file without execute bit is passed over
      {"folder", d, ""},                     // a directory is not a program
      {"tool", "", ""},
      {"tool", "::relative/dir:.", ""},  // only absolute entries are searched
      {"missing", a + ":" + b, ""},
      {a + "/tool", "", a + "/tool"},  // a path is taken as it stands
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name + " in " + tc.path);
    auto found = findExecutable(tc.name, tc.path);
    // Every not-found case must fail with the kNotFound kind and a message naming the program and
    // $PATH.
    if (tc.expected.empty()) {
      ASSERT_FALSE(found.has_value());
      EXPECT_EQ(found.error().message(),
                "exec: \"" + tc.name + "\": executable file not found in $PATH");
      EXPECT_TRUE(found.error().is(ErrorKind::kNotFound));
    } else {
      ASSERT_TRUE(found.has_value()) << found.error().message();
      EXPECT_EQ(*found, tc.expected);
    }
  }

  // A relative PATH entry is skipped even when the program is there.
  const std::string saved = std::filesystem::current_path();
  // Changing into a makes "." a directory that really holds tool, so the failure shows relative
  // entries are skipped rather than empty. The old working directory is restored for later tests.
  ASSERT_EQ(::chdir(a.c_str()), 0);
  EXPECT_FALSE(findExecutable("tool", ".").has_value());
  std::filesystem::current_path(saved);

  // A name containing a slash is checked directly, not searched. An existing file without the
  // execute bit gives "permission denied", not "not found".
  auto notExecutable = findExecutable(c + "/plain", "");
  ASSERT_FALSE(notExecutable.has_value());
  EXPECT_EQ(notExecutable.error().message(), "exec: \"" + c + "/plain\": permission denied");
}

TEST(ExecutableTest, CurrentExecutableAndLinks) {
  auto self = currentExecutable();
  ASSERT_TRUE(self.has_value()) << self.error().message();
  // The test binary is named sys_test, so the resolved path of the running program ends with that.
  EXPECT_TRUE(self->ends_with("/sys_test")) << *self;
  EXPECT_TRUE(isExecutableFile(*self));

  TempDir dir;
  writeText(dir / "real", "x");
  ASSERT_EQ(::symlink((dir / "real").c_str(), (dir / "link1").c_str()), 0);
  // link2 points to link1 through a relative target, and link1 points to real. Resolving must
  // follow both links and land on the same path as resolving real.
  ASSERT_EQ(::symlink("link1", (dir / "link2").c_str()), 0);
  auto real = resolveSymlinks(dir / "real");
  ASSERT_TRUE(real.has_value());
  EXPECT_EQ(resolveSymlinks(dir / "link2"), *real);
  // A path that does not exist fails with kNotFound instead of being returned unchanged.
  auto dangling = resolveSymlinks(dir / "absent");
  ASSERT_FALSE(dangling.has_value());
  EXPECT_TRUE(dangling.error().is(ErrorKind::kNotFound));
}

}  // namespace
}  // namespace stashwick::sys
