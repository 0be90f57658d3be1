// The shared core of the backend: the account key file is decoded once per version of it.
#include "daemon/backend_core.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "daemon_fixture.h"

namespace stashwick::daemon::testing {
namespace {

TEST(BackendCore, KeyFileIsDecodedOncePerVersion) {
  TempDir home;
  BackendOptions options;
  options.locations.configDir = home / "config";
  options.locations.dataDir = home / "data";
  options.locations.cacheDir = home / "cache";
  std::filesystem::create_directories(options.locations.configDir);
  BackendCore core(options);
  const std::string path = options.locations.keyFile();

  auto none = core.readKeyFile();
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, nullptr);

  auto first = AccountKey::generate();
  ASSERT_TRUE(first);
  writeFile(path, first->pem());
  auto read = core.readKeyFile();
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->certHash(), first->certHash());
  auto again = core.readKeyFile();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->get(), read->get()) << "an unchanged file is not decoded again";

  // restore-account puts another key in place (a new file renamed over the old one).
  auto second = AccountKey::generate();
  ASSERT_TRUE(second);
  writeFile(path + ".new", second->pem());
  ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
  auto replaced = core.readKeyFile();
  ASSERT_TRUE(replaced && *replaced);
  EXPECT_EQ((*replaced)->certHash(), second->certHash());

  // Overwritten in place with something else: the change is seen, not the old key.
  writeFile(path, "not a key");
  auto broken = core.readKeyFile();
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().code(), "INVALID_KEY");

  ASSERT_EQ(::unlink(path.c_str()), 0);
  auto gone = core.readKeyFile();
  ASSERT_TRUE(gone);
  EXPECT_EQ(*gone, nullptr);
}

}  // namespace
}  // namespace stashwick::daemon::testing
