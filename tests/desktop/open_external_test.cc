#include "open_external.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "support/wait.h"

namespace stashwick::desktop {
namespace {

TEST(CheckExternalUrlTest, OnlyExactHttpAndHttpsPrefixes) {
  for (const char* url : {"http://", "https://example.com/a b?q=\"x\";rm -rf ~", "http://x"}) {
    EXPECT_TRUE(checkExternalUrl(url).has_value()) << url;
  }
  for (const char* url : {"HTTP://EXAMPLE.COM", "Https://example.com", " http://example.com",
                          "javascript:alert(1)", "file:///etc/passwd", "mailto:a@example.com",
                          "data:text/html,hi", "http:/example.com", "httpx://example.com", ""}) {
    auto checked = checkExternalUrl(url);
    ASSERT_FALSE(checked.has_value()) << url;
    EXPECT_EQ(checked.error().message(), "refusing to open a non-http(s) URL");
  }
}

TEST(OpenerEnvironmentTest, RestoresSavedValuesAndDropsTheRest) {
  std::vector<std::string> env = openerEnvironment({
      "PATH=/usr/bin",
      "LD_LIBRARY_PATH=/bundle/lib",
      "GTK_PATH=/bundle/gtk",
      "GTK_PATH_ORIG=/usr/lib/gtk",
      "PYTHONHOME_ORIG=",
      "LD_LIBRARY_PATHX=unrelated",
      "PERLLIB=/bundle/perl",
      "HOME=/home/user",
  });
  std::sort(env.begin(), env.end());
  EXPECT_EQ(env, (std::vector<std::string>{
                     "GTK_PATH=/usr/lib/gtk",
                     "GTK_PATH_ORIG=/usr/lib/gtk",
                     "HOME=/home/user",
                     "LD_LIBRARY_PATHX=unrelated",
                     "PATH=/usr/bin",
                     "PYTHONHOME=",
                     "PYTHONHOME_ORIG=",
                 }));
}

struct FakeSpawner {
  std::vector<std::string> available;  // programs that start
  std::vector<std::vector<std::string>> calls;
  std::vector<std::string> environment;

  Spawner spawner() {
    return [this](const std::vector<std::string>& argv, const std::vector<std::string>& env) {
      calls.push_back(argv);
      environment = env;
      if (std::find(available.begin(), available.end(), argv[0]) != available.end()) {
        return Status{};
      }
      return Status(fail("No such file or directory"));
    };
  }
};

TEST(OpenExternalTest, TriesTheOpenersInOrder) {
  const std::string url = "https://example.com/a b?q=\"x\";rm -rf ~";
  struct Case {
    std::vector<std::string> available;
    std::vector<std::vector<std::string>> calls;
    const char* error;
  };
  const Case cases[] = {
      {{"xdg-open", "gio"}, {{"xdg-open", url}}, nullptr},
      {{"gio"}, {{"xdg-open", url}, {"gio", "open", url}}, nullptr},
      {{"x-www-browser"},
       {{"xdg-open", url}, {"gio", "open", url}, {"x-www-browser", url}},
       nullptr},
      {{},
       {{"xdg-open", url}, {"gio", "open", url}, {"x-www-browser", url}},
       "x-www-browser: No such file or directory"},
  };
  for (const Case& c : cases) {
    FakeSpawner fake{.available = c.available};
    Status opened = openExternal(url, {"LD_PRELOAD=/bundle/hook.so", "HOME=/h"}, fake.spawner());
    EXPECT_EQ(fake.calls, c.calls);
    EXPECT_EQ(fake.environment, std::vector<std::string>{"HOME=/h"});
    if (c.error == nullptr) {
      EXPECT_TRUE(opened.has_value());
    } else {
      ASSERT_FALSE(opened.has_value());
      EXPECT_EQ(opened.error().message(), c.error);
    }
  }
}

TEST(OpenExternalTest, RefusedAddressStartsNothing) {
  FakeSpawner fake{.available = {"xdg-open"}};
  for (const char* url : {"javascript:alert(1)", "file:///etc/passwd", "HTTPS://EXAMPLE.COM"}) {
    EXPECT_FALSE(openExternal(url, {}, fake.spawner()).has_value());
  }
  EXPECT_TRUE(fake.calls.empty());
}

class SpawnDetachedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char* dir = g_dir_make_tmp("stashwick-open-XXXXXX", nullptr);
    ASSERT_NE(dir, nullptr);
    dir_ = dir;
    g_free(dir);
  }
  void TearDown() override {
    std::string command = "rm -rf '" + dir_ + "'";
    (void)std::system(command.c_str());
  }

  // Waits for the file to appear, then reads it.
  std::string waitForFile(const std::string& path) {
    testkit::eventually([&] { return g_file_test(path.c_str(), G_FILE_TEST_EXISTS); });
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string dir_;
};

TEST_F(SpawnDetachedTest, PassesArgumentsVerbatimWithNullStreams) {
  std::string script = dir_ + "/opener";
  std::string report = dir_ + "/report";
  {
    std::ofstream out(script);
    out << "#!/bin/sh\n"
        << "in=$(readlink /proc/$$/fd/0); out=$(readlink /proc/$$/fd/1); "
        << "err=$(readlink /proc/$$/fd/2)\n"
        << "{ echo \"argc=$#\"; for a in \"$@\"; do echo \"arg=$a\"; done;\n"
        << "  echo \"streams=$in $out $err\"; echo \"MARK=$MARK\"; } > \"$0.tmp\"\n"
        << "mv \"$0.tmp\" " << report << "\n";
  }
  chmod(script.c_str(), 0755);
  Status started = spawnDetached({script, "https://x/a b", "'; touch pwned #"}, {"MARK=kept"});
  ASSERT_TRUE(started.has_value()) << started.error().message();
  EXPECT_EQ(waitForFile(report),
            "argc=2\narg=https://x/a b\narg='; touch pwned #\n"
            "streams=/dev/null /dev/null /dev/null\nMARK=kept\n");
  EXPECT_FALSE(g_file_test((dir_ + "/pwned").c_str(), G_FILE_TEST_EXISTS));
}

TEST_F(SpawnDetachedTest, ReportsWhyItCouldNotStart) {
  Status missing = spawnDetached({"stashwick-no-such-opener", "https://x"}, {"PATH=/nonexistent"});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(),
            "exec: \"stashwick-no-such-opener\": executable file not found in $PATH");

  std::string plain = dir_ + "/not-executable";
  std::ofstream(plain) << "#!/bin/sh\n";
  Status denied = spawnDetached({plain, "https://x"}, {});
  ASSERT_FALSE(denied.has_value());
  EXPECT_EQ(denied.error().message(), "exec: \"" + plain + "\": permission denied");
}

}  // namespace
}  // namespace stashwick::desktop
