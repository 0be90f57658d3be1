/*
 * Tests the file helpers: directory creation with parents, exclusive and replacing writes of
 * secret files, moving a file aside and restoring it, append-mode opening, atomic replacement
 * through a temporary file, and the pid file format. Most tests set the umask to 0 through
 * ScopedUmask, so the mode passed in is exactly the mode on disk. Errors are checked by their full
 * text, which has the form "<call> <path>: <reason>".
 */
#include "sys/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "sys/pid_file.h"
#include "test_util.h"

namespace stashwick::sys {
namespace {

using testing::modeOf;
using testing::readText;
using testing::ScopedUmask;
using testing::TempDir;
using testing::writeText;

// Names in the directory that start with the prefix.
std::vector<std::string> entriesStartingWith(const std::string& dir, const std::string& prefix) {
  // Collects bare names, not full paths. The order follows directory iteration, so callers compare
  // the result only against an empty list.
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with(prefix)) found.push_back(name);
  }
  return found;
}

TEST(EnsureDirectoryTest, CreatesParentsAndRefusesFiles) {
  TempDir dir;
  // With umask 0 the requested 0700 becomes the exact mode of every directory created, parents
  // included.
  ScopedUmask open(0);
  ASSERT_TRUE(ensureDirectory(dir / "a/b/c", 0700).has_value());
  EXPECT_EQ(modeOf(dir / "a"), 0700);
  EXPECT_EQ(modeOf(dir / "a/b/c"), 0700);
  // A trailing slash on a directory that already exists still succeeds.
  EXPECT_TRUE(ensureDirectory(dir / "a/b/c/", 0700).has_value());  // already there

  ::chmod((dir / "a").c_str(), 0755);
  // Creating a/d inside an existing a must not reset a's mode to the requested 0700.
  ASSERT_TRUE(ensureDirectory(dir / "a/d", 0700).has_value());
  EXPECT_EQ(modeOf(dir / "a"), 0755);  // existing directories are left alone

  writeText(dir / "file", "");
  // A regular file in the middle of the path makes mkdir fail on that component. The message names
  // the file, not the whole requested path.
  auto blocked = ensureDirectory(dir / "file/sub", 0700);
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error().message(), "mkdir " + (dir / "file") + ": not a directory");
}

TEST(SecretFileTest, ExclusiveWriteHasModeFromTheStartAndNeverOverwrites) {
  TempDir dir;
  ScopedUmask open(0);
  const std::string key = dir / "key.pem";
  // The file is created with mode 0600 and exactly the given contents.
  ASSERT_TRUE(writeFileExclusive(key, "-----BEGIN KEY-----\n", 0600).has_value());
  EXPECT_EQ(modeOf(key), 0600);
  EXPECT_EQ(readText(key), "-----BEGIN KEY-----\n");

  // A second exclusive write to the same path fails with "file exists" and leaves the first
  // contents in place.
  auto again = writeFileExclusive(key, "other", 0600);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().message(), "open " + key + ": file exists");
  EXPECT_EQ(readText(key), "-----BEGIN KEY-----\n");

  // A planted link is refused rather than followed to its target.
  ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "link.pem").c_str()), 0);
  // The link points to a file that does not exist. modeOf returning -1 afterwards shows nothing
  // was created at the target.
  EXPECT_FALSE(writeFileExclusive(dir / "link.pem", "secret", 0600).has_value());
  EXPECT_EQ(modeOf(dir / "elsewhere"), -1);
}

TEST(SecretFileTest, CopyMoveAsideAndRestore) {
  TempDir dir;
  ScopedUmask open(0);
  writeText(dir / "new.pem", "new key");
  writeText(dir / "installed.pem", "old key");

  // kExclusive refuses an existing destination, so the installed key keeps its old contents.
  EXPECT_FALSE(copyFileSecure(dir / "new.pem", dir / "installed.pem", 0600, CopyMode::kExclusive)
                   .has_value());
  EXPECT_EQ(readText(dir / "installed.pem"), "old key");

  // moveAside renames the file to "<name>.replaced-" plus a suffix and returns that backup path.
  // This leaves the original name free.
  auto backup = moveAside(dir / "installed.pem");
  ASSERT_TRUE(backup.has_value()) << backup.error().message();
  EXPECT_TRUE(backup->starts_with(dir / "installed.pem.replaced-")) << *backup;
  EXPECT_EQ(readText(*backup), "old key");
  EXPECT_EQ(modeOf(dir / "installed.pem"), -1);

  // With the original moved away, the exclusive copy now succeeds and creates the file with mode
  // 0600.
  ASSERT_TRUE(copyFileSecure(dir / "new.pem", dir / "installed.pem", 0600, CopyMode::kExclusive)
                  .has_value());
  EXPECT_EQ(modeOf(dir / "installed.pem"), 0600);
  EXPECT_EQ(readText(dir / "installed.pem"), "new key");

  // The new key turned out bad: put the old one back.
  ASSERT_TRUE(restoreFrom(*backup, dir / "installed.pem").has_value());
  // restoreFrom moves the backup back over the destination, so the backup name no longer exists
  // afterwards.
  EXPECT_EQ(readText(dir / "installed.pem"), "old key");
  EXPECT_EQ(modeOf(*backup), -1);

  // kReplace writes over a destination that already exists.
  ASSERT_TRUE(
      copyFileSecure(dir / "new.pem", dir / "installed.pem", 0600, CopyMode::kReplace).has_value());
  EXPECT_EQ(readText(dir / "installed.pem"), "new key");

  // A missing source fails at open with the source path in the message. moveAside of a missing
  // file fails and leaves no entry starting with "absent".
  auto missing = copyFileSecure(dir / "absent", dir / "out", 0600, CopyMode::kExclusive);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "open " + (dir / "absent") + ": no such file or directory");
  EXPECT_FALSE(moveAside(dir / "absent").has_value());
  EXPECT_TRUE(entriesStartingWith(dir.path(), "absent").empty());
}

TEST(AppendFileTest, CreatesWithModeAndAppends) {
  TempDir dir;
  ScopedUmask open(0);
  const std::string log = dir / "backend.log";
  for (const char* text : {"one\n", "two\n"}) {
    // The log is opened afresh on each pass, and the second write must land after the first rather
    // than overwrite it.
    auto fd = openForAppend(log, 0600);
    ASSERT_TRUE(fd.has_value()) << fd.error().message();
    // Each text is exactly 4 bytes long: "one\n" and "two\n".
    ASSERT_EQ(::write(fd->get(), text, 4), 4);
  }
  EXPECT_EQ(readText(log), "one\ntwo\n");
  EXPECT_EQ(modeOf(log), 0600);
}

TEST(AtomicWriteTest, ReplacesWholeWithExactModeAndLeavesNoTemporaryFile) {
  TempDir dir;
  ScopedUmask open(0);
  writeText(dir / "cli.yaml", "old: true\n");
  ASSERT_TRUE(atomicWriteFile(dir / "cli.yaml", "new: true\n", 0600).has_value());
  EXPECT_EQ(readText(dir / "cli.yaml"), "new: true\n");
  EXPECT_EQ(modeOf(dir / "cli.yaml"), 0600);
  // The temporary file is a dot file in the same directory, so an empty list of dot entries means
  // it was renamed or removed.
  EXPECT_EQ(entriesStartingWith(dir.path(), "."), std::vector<std::string>{});

  // When the directory is missing, the failure is reported on opening the temporary file. Its name
  // is "." plus the target name plus ".tmp-".
  auto noDir = atomicWriteFile(dir / "absent/cli.yaml", "x", 0600);
  ASSERT_FALSE(noDir.has_value());
  EXPECT_TRUE(noDir.error().message().starts_with("open " + (dir / "absent/.cli.yaml.tmp-")))
      << noDir.error().message();
}

TEST(AtomicWriteTest, KeepingTheModeKeepsAnExistingFilesAndMasksANewOne) {
  TempDir dir;
  writeText(dir / "kept.yaml", "old");
  ::chmod((dir / "kept.yaml").c_str(), 0640);
  // kKeepExisting keeps the replaced file's 0640 and ignores the 0644 asked for.
  ASSERT_TRUE(atomicWriteFile(dir / "kept.yaml", "new", 0644, ModeRule::kKeepExisting));
  EXPECT_EQ(readText(dir / "kept.yaml"), "new");
  EXPECT_EQ(modeOf(dir / "kept.yaml"), 0640);

  // For a new file under kKeepExisting the requested mode is filtered by the umask: 0644 & ~027 =
  // 0640. The old umask is put back straight after the call.
  const mode_t old = ::umask(027);
  auto made = atomicWriteFile(dir / "new.yaml", "x", 0644, ModeRule::kKeepExisting);
  ::umask(old);
  ASSERT_TRUE(made);
  EXPECT_EQ(modeOf(dir / "new.yaml"), 0640);
}

TEST(DirectoryOfTest, AlwaysAPathASystemCallTakes) {
  const std::pair<const char*, const char*> cases[] = {
      {"cli.yaml", "."}, {"/cli.yaml", "/"}, {"/a/b/cli.yaml", "/a/b"},
      {"a//b", "a"},     {"rel/x", "rel"},   {"//x", "/"},
  };
  // A bare name gives "." and a file at the root gives "/". Repeated slashes collapse, so "a//b"
  // gives "a" and "//x" gives "/".
  for (const auto& [path, want] : cases) EXPECT_EQ(directoryOf(path), want) << path;
}

TEST(AtomicReplaceTest, ReplacesTheFileBehindASymbolicLink) {
  TempDir dir;
  ::mkdir((dir / "bin").c_str(), 0755);
  ::mkdir((dir / "opt").c_str(), 0755);
  writeText(dir / "opt/stashwick", "old binary");
  ::chmod((dir / "opt/stashwick").c_str(), 0700);
  // The link target is relative to bin, so reaching opt/stashwick means resolving it against the
  // link's own directory.
  ASSERT_EQ(::symlink("../opt/stashwick", (dir / "bin/stashwick").c_str()), 0);

  // The link itself must survive, still pointing at the same target. The file behind it gets the
  // new contents and mode 0755 although the old file was 0700. No ".self-update-" temporary file
  // may remain in either directory.
  ASSERT_TRUE(atomicReplace(dir / "bin/stashwick", "new binary").has_value());
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "bin/stashwick"));
  EXPECT_EQ(std::filesystem::read_symlink(dir / "bin/stashwick"), "../opt/stashwick");
  EXPECT_EQ(readText(dir / "opt/stashwick"), "new binary");
  EXPECT_EQ(modeOf(dir / "opt/stashwick"), 0755);
  EXPECT_TRUE(entriesStartingWith(dir / "opt", ".self-update-").empty());
  EXPECT_TRUE(entriesStartingWith(dir / "bin", ".self-update-").empty());
}

TEST(AtomicReplaceTest, FailureMidwayLeavesNoTemporaryFile) {
  TempDir dir;
  // The temporary file is written and flushed, then the rename over a directory fails.
  ::mkdir((dir / "stashwick").c_str(), 0755);
  writeText(dir / "stashwick/inside", "kept");
  // The target is a directory, so the temporary file is written but the rename onto it fails. The
  // error names the ".self-update-" file, that file must be gone afterwards, and the directory's
  // contents stay untouched.
  auto replaced = atomicReplace(dir / "stashwick", "new binary");
  ASSERT_FALSE(replaced.has_value());
  EXPECT_TRUE(replaced.error().message().starts_with("rename " + (dir / ".self-update-")))
      << replaced.error().message();
  EXPECT_TRUE(replaced.error().message().ends_with(": is a directory"))
      << replaced.error().message();
  EXPECT_TRUE(entriesStartingWith(dir.path(), ".self-update-").empty());
  EXPECT_EQ(readText(dir / "stashwick/inside"), "kept");

  // The permission case is skipped when running as root, since the read-only directory would not
  // stop root.
  if (::geteuid() != 0) {  // root may write anywhere
    ::mkdir((dir / "locked").c_str(), 0555);
    writeText(dir / "locked/stashwick", "");
    // In a read-only directory the temporary file cannot be created. The call fails with
    // "permission denied" and leaves nothing behind.
    auto denied = atomicReplace(dir / "locked/stashwick", "new");
    ASSERT_FALSE(denied.has_value());
    EXPECT_TRUE(denied.error().message().ends_with(": permission denied"));
    EXPECT_TRUE(entriesStartingWith(dir / "locked", ".self-update-").empty());
  }
}

TEST(PidFileTest, RoundTrip) {
  TempDir dir;
  ScopedUmask open(0);
  const std::string path = dir / "daemon.pid";
  // The pid is stored as bare digits with no newline, at mode 0600.
  ASSERT_TRUE(writePidFile(path, 4242).has_value());
  EXPECT_EQ(readText(path), "4242");
  EXPECT_EQ(modeOf(path), 0600);
  EXPECT_EQ(readPidFile(path), 4242);

  // Writing again replaces the whole content, so the shorter 17 leaves no digits of 4242 behind.
  ASSERT_TRUE(writePidFile(path, 17).has_value());  // replaced whole
  EXPECT_EQ(readPidFile(path), 17);

  // Removing a pid file that is already gone still succeeds. Reading it afterwards fails with
  // kNotFound.
  ASSERT_TRUE(removePidFile(path).has_value());
  EXPECT_EQ(modeOf(path), -1);
  EXPECT_TRUE(removePidFile(path).has_value());  // already gone is fine
  auto missing = readPidFile(path);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().is(ErrorKind::kNotFound));
}

TEST(PidFileTest, ReadTolerance) {
  struct Case {
    std::string content;
    pid_t pid;  // 0: rejected
  };
  // Accepted: surrounding whitespace including a CR, and a leading '+'. Rejected: empty or blank
  // text, zero, negative numbers, trailing characters, inner spaces, hex, and values above
  // 2147483647, which is the largest accepted. A pid of 0 in a case marks rejection.
  const Case cases[] = {
      {" 4242 \n", 4242},
      {"\t17\r\n", 17},
      {"+5", 5},
      {"abc", 0},
      {"", 0},
      {"  \n", 0},
      {"0", 0},
      {"-12", 0},
      {"12abc", 0},
      {"1 2", 0},
      {"0x10", 0},
      {"99999999999", 0},
      {"2147483647", 2147483647},
  };
  TempDir dir;
  const std::string path = dir / "daemon.pid";
  for (const Case& c : cases) {
    SCOPED_TRACE("content \"" + c.content + "\"");
    writeText(path, c.content);
    auto pid = readPidFile(path);
    if (c.pid != 0) {
      ASSERT_TRUE(pid.has_value()) << pid.error().message();
      EXPECT_EQ(*pid, c.pid);
    } else {
      ASSERT_FALSE(pid.has_value());
      EXPECT_TRUE(pid.error().message().starts_with("invalid process number in " + path + ": "))
          << pid.error().message();
    }
  }
  // The rejection message quotes the file's text after the path.
  writeText(path, "garbage");
  EXPECT_EQ(readPidFile(path).error().message(),
            "invalid process number in " + path + ": \"garbage\"");
}

}  // namespace
}  // namespace stashwick::sys
