#include "key_copy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace stashwick::desktop {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

mode_t modeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

class KeyCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.path();
    config_ = dir_ / "config";
    fs::create_directories(config_ / "stashwick");
    key_ = config_ / "stashwick" / "stashwick-key.pem";
    writeFile(key_, "-----BEGIN KEY-----\nsecret\n-----END KEY-----\n");
    fs::permissions(key_, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directories(dir_ / "out");
  }

  std::vector<std::string> roots() const { return {config_.string()}; }

  testkit::TempDir tmp_;
  fs::path dir_, config_, key_;
};

TEST_F(KeyCopyTest, AcceptsOnlyPemFilesInsideTheConfigurationDirectory) {
  writeFile(dir_ / "outside.pem", "x");
  writeFile(config_ / "stashwick" / "notes.txt", "x");
  fs::create_directories(config_ / "stashwick" / "dir.pem");
  fs::create_symlink(dir_ / "outside.pem", config_ / "stashwick" / "escape.pem");
  fs::create_symlink(key_, config_ / "stashwick" / "alias.pem");
  fs::create_symlink("/etc/passwd", config_ / "stashwick" / "passwd.pem");
  const std::string configDir = config_.string();
  const std::pair<std::string, std::string> cases[] = {
      {key_.string(), ""},
      {configDir + "/stashwick/alias.pem", ""},
      {configDir + "/stashwick/../stashwick/stashwick-key.pem", ""},
      {(dir_ / "outside.pem").string(), "only copied from your configuration directory"},
      {configDir + "/stashwick/escape.pem", "only copied from your configuration directory"},
      {configDir + "/stashwick/passwd.pem", "only copied from your configuration directory"},
      {configDir + "/../outside.pem", "only copied from your configuration directory"},
      {configDir + "/stashwick/notes.txt", "it is not a key file (*.pem)"},
      {configDir + "/stashwick/dir.pem", "not a file"},
      {configDir + "/stashwick/missing.pem", "cannot find the key file"},
      {"stashwick/stashwick-key.pem", "must be given as an absolute path"},
      {"", "must be given as an absolute path"},
  };
  for (const auto& [source, problem] : cases) {
    Result<std::string> checked = checkKeySource(source, roots());
    if (problem.empty()) {
      ASSERT_TRUE(checked.has_value()) << source << ": " << checked.error().message();
      EXPECT_EQ(*checked, key_.string()) << source;
    } else {
      ASSERT_FALSE(checked.has_value()) << source;
      EXPECT_NE(checked.error().message().find(problem), std::string::npos)
          << source << ": " << checked.error().message();
    }
  }
}

TEST_F(KeyCopyTest, WritesAPrivateCopyAndReplacesAnOlderOne) {
  fs::path copy = dir_ / "out" / "key copy.pem";
  ASSERT_TRUE(copyKeyFile(key_.string(), copy.string()));
  EXPECT_EQ(readAll(copy), readAll(key_));
  EXPECT_EQ(modeOf(copy), 0600u);

  writeFile(copy, "old");
  fs::permissions(copy, fs::perms::all);
  ASSERT_TRUE(copyKeyFile(key_.string(), copy.string()));
  EXPECT_EQ(readAll(copy), readAll(key_));
  EXPECT_EQ(modeOf(copy), 0600u);
  // Nothing of the temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "out"), fs::directory_iterator()), 1);
}

TEST_F(KeyCopyTest, ASymlinkAtTheDestinationIsReplacedNotFollowed) {
  writeFile(dir_ / "victim", "keep me");
  fs::create_symlink(dir_ / "victim", dir_ / "out" / "link.pem");
  ASSERT_TRUE(copyKeyFile(key_.string(), (dir_ / "out" / "link.pem").string()));
  EXPECT_EQ(readAll(dir_ / "victim"), "keep me");
  EXPECT_FALSE(fs::is_symlink(dir_ / "out" / "link.pem"));
  EXPECT_EQ(readAll(dir_ / "out" / "link.pem"), readAll(key_));
}

TEST_F(KeyCopyTest, NeverWritesOverTheKeyItself) {
  std::string original = readAll(key_);
  fs::create_symlink(key_, dir_ / "out" / "via-link.pem");
  fs::create_hard_link(key_, dir_ / "out" / "hard.pem");
  for (const fs::path& destination : {key_, config_ / "stashwick" / "." / "stashwick-key.pem",
                                      dir_ / "out" / "via-link.pem", dir_ / "out" / "hard.pem"}) {
    Status copied = copyKeyFile(key_.string(), destination.string());
    ASSERT_FALSE(copied.has_value()) << destination;
    EXPECT_NE(copied.error().message().find("over the key file itself"), std::string::npos)
        << copied.error().message();
  }
  EXPECT_EQ(readAll(key_), original);
  EXPECT_EQ(modeOf(key_), 0600u);
}

TEST_F(KeyCopyTest, ReportsDestinationsItCannotWrite) {
  const std::pair<fs::path, std::string> cases[] = {
      {dir_ / "out", "it is a directory"},
      {dir_ / "missing" / "key.pem", "cannot write into"},
      {"relative.pem", "not a file path"},
  };
  for (const auto& [destination, problem] : cases) {
    Status copied = copyKeyFile(key_.string(), destination.string());
    ASSERT_FALSE(copied.has_value()) << destination;
    EXPECT_NE(copied.error().message().find(problem), std::string::npos)
        << copied.error().message();
  }
}

}  // namespace
}  // namespace stashwick::desktop
