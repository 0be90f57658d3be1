// restic's --json listings and diffs read line by line, and the command lines built for it.
#include "daemon/restic_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "daemon/restic.h"
#include "daemon/restic_args.h"
#include "daemon/validation.h"

namespace stashwick::daemon {
namespace {

std::string node(const std::string& path, const std::string& type, int64_t size = 0,
                 uint64_t mode = 420) {
  std::string name = path.substr(path.rfind('/') + 1);
  return R"({"name":")" + name + R"(","type":")" + type + R"(","path":")" + path +
         R"(","uid":1000,"gid":1000,"size":)" + std::to_string(size) + R"(,"mode":)" +
         std::to_string(mode) +
         R"(,"permissions":"-rw-r--r--","mtime":"2026-12-17T05:08:30.788201871Z","struct_type":"node"})";
}

const std::string kSnapshotLine =
    R"({"time":"2026-12-17T05:08:55Z","tree":"37","paths":["/home/u/docs"],"hostname":"vm",)"
    R"("id":"51c425669831620fc098705e7aa8121103b19e3cd3bda89f266686a7990eee19",)"
    R"("short_id":"51c42566","struct_type":"snapshot"})";

// A whole recursive listing, as restic prints it without a folder filter.
std::vector<std::string> wholeListing() {
  return {kSnapshotLine,
          node("/home", "dir", 0, 2147484141),
          node("/home/u", "dir", 0, 2147484141),
          node("/home/u/docs", "dir", 0, 2147484141),
          node("/home/u/docs/b.txt", "file", 12),
          node("/home/u/docs/a.txt", "file", 7),
          node("/home/u/docs/zdir", "dir", 0, 2147484141),
          node("/home/u/docs/zdir/deep.txt", "file", 3),
          node("/home/u/docs/link", "symlink", 0, 134218239),
          node("/home/u/docs/fifo", "fifo", 0, 420),
          node("/home/u/docs2", "dir", 0, 2147484141),
          "not json at all",
          "",
          R"({"message_type":"status"})"};
}

TEST(DirectoryListing, KeepsOnlyTheFolderSortedDirsFirst) {
  struct Case {
    std::string dir;
    bool found;
    bool notDir;
    std::vector<std::string> names;  // in order
  };
  const Case cases[] = {
      {"/", true, false, {"home"}},
      {"/home/u", true, false, {"docs", "docs2"}},
      {"/home/u/docs", true, false, {"zdir", "a.txt", "b.txt", "fifo", "link"}},
      {"/home/u/docs/zdir", true, false, {"deep.txt"}},
      {"/home/u/docs/a.txt", false, true, {}},
      {"/home/u/doc", false, false, {}},
      {"/nowhere", false, false, {}},
  };
  for (const Case& c : cases) {
    DirectoryListing listing(c.dir);
    for (const std::string& line : wholeListing()) listing.feed(line);
    EXPECT_EQ(listing.snapshotId().substr(0, 8), "51c42566") << c.dir;
    EXPECT_EQ(listing.snapshotPaths(), std::vector<std::string>{"/home/u/docs"});
    EXPECT_EQ(listing.found(), c.found) << c.dir;
    EXPECT_EQ(listing.notADirectory(), c.notDir) << c.dir;
    std::vector<std::string> names;
    for (const SnapshotEntry& e : listing.take()) names.push_back(e.name);
    EXPECT_EQ(names, c.names) << c.dir;
  }
}

TEST(DirectoryListing, EntryMembers) {
  DirectoryListing listing("/home/u/docs");
  for (const std::string& line : wholeListing()) listing.feed(line);
  std::vector<SnapshotEntry> entries = listing.take();
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0], (SnapshotEntry{"zdir", "/home/u/docs/zdir", "dir", 0,
                                       "2026-12-17T05:08:30.788201871Z", 0755, "-rw-r--r--"}));
  EXPECT_EQ(entries[1].path, "/home/u/docs/a.txt");
  EXPECT_EQ(entries[1].type, "file");
  EXPECT_EQ(entries[1].size, 7);
  EXPECT_EQ(entries[1].mode, 0644u);
  EXPECT_EQ(entries[3].type, "other");  // a fifo
  EXPECT_EQ(entries[4].type, "symlink");
  EXPECT_EQ(entries[4].mode, 0777u);
}

TEST(DirectoryListing, NamesNeedingEscapesAndNoSnapshotLine) {
  DirectoryListing listing("/d");
  listing.feed(node("/d", "dir"));
  listing.feed(R"({"name":"q\"x","type":"file","path":"/d/q\"x","size":5,"struct_type":"node"})");
  listing.feed(
      R"({"name":"e\u00e9","type":"file","path":"/d/e\u00e9","size":1,"struct_type":"node"})");
  EXPECT_FALSE(listing.sawSnapshot());
  EXPECT_TRUE(listing.found());
  std::vector<SnapshotEntry> entries = listing.take();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "e\xc3\xa9");
  EXPECT_EQ(entries[1].path, "/d/q\"x");
}

TEST(ResticOutput, PermissionsAndParents) {
  EXPECT_EQ(unixPermissions(420), 0644u);
  EXPECT_EQ(unixPermissions(2147484141ULL), 0755u);                        // a directory
  EXPECT_EQ(unixPermissions((1ULL << 23) | 0755), 04755u);                 // set-uid
  EXPECT_EQ(unixPermissions((1ULL << 20) | (1ULL << 31) | 0777), 01777u);  // sticky dir
  EXPECT_EQ(parentPath("/a/b"), "/a");
  EXPECT_EQ(parentPath("/a"), "/");
  EXPECT_EQ(parentPath("/"), "/");
}

TEST(DiffCollector, SortsChangesAndReadsTheFigures) {
  DiffCollector diff;
  for (const char* line : {
           R"({"message_type":"change","path":"/d/a/b/f2","modifier":"T"})",
           R"({"message_type":"change","path":"/d/a/new","modifier":"-"})",
           R"({"message_type":"change","path":"/d/newdir/","modifier":"+"})",
           R"({"message_type":"change","path":"/d/newdir/z","modifier":"+"})",
           R"({"message_type":"change","path":"/d/a/f1","modifier":"M"})",
           R"({"message_type":"change","path":"/d/a/meta","modifier":"U"})",
           R"({"message_type":"change","modifier":"+"})",
           "garbage",
           R"({"message_type":"statistics","source_snapshot":"51c42566","target_snapshot":"63b7",)"
           R"("changed_files":1,"added":{"files":1,"dirs":1,"bytes":4090},)"
           R"("removed":{"files":1,"bytes":3437}})",
       }) {
    diff.feed(line);
  }
  const SnapshotDiff& d = diff.result();
  EXPECT_TRUE(d.sawStatistics);
  EXPECT_EQ(d.added, (std::vector<DiffEntry>{{"/d/newdir", "dir", 0}, {"/d/newdir/z", "file", 0}}));
  EXPECT_EQ(d.removed, (std::vector<DiffEntry>{{"/d/a/new", "file", 0}}));
  EXPECT_EQ(d.changed, (std::vector<DiffEntry>{{"/d/a/b/f2", "file", 0}, {"/d/a/f1", "file", 0}}));
  EXPECT_EQ(d.bytesAdded, 4090);
  EXPECT_EQ(d.bytesRemoved, 3437);
  EXPECT_EQ(d.from, "51c42566");
}

TEST(ResticArgs, Backup) {
  BackupFlags flags;
  flags.paths = {"/home/u/docs", "/-odd"};
  flags.excludes = {"*.tmp", "-x"};
  flags.tags = {"work"};
  EXPECT_EQ(backupArguments(flags),
            (std::vector<std::string>{"backup", "--json", "--exclude=*.tmp", "--exclude=-x",
                                      "--tag=work", "--", "/home/u/docs", "/-odd"}));
  flags.excludeCaches = true;
  flags.oneFileSystem = true;
  flags.excludes.clear();
  flags.tags.clear();
  EXPECT_EQ(backupArguments(flags),
            (std::vector<std::string>{"backup", "--json", "--exclude-caches", "--one-file-system",
                                      "--", "/home/u/docs", "/-odd"}));
}

TEST(ResticArgs, Restore) {
  RestoreFlags flags;
  flags.snapshot = "latest";
  flags.target = "/tmp/out";
  EXPECT_EQ(restoreArguments(flags),
            (std::vector<std::string>{"restore", "--target=/tmp/out", "--", "latest"}));
  flags.paths = {"/home/u/a*b [1].txt"};
  flags.excludes = {"*.log"};
  flags.verify = true;
  flags.overwrite = true;
  EXPECT_EQ(restoreArguments(flags),
            (std::vector<std::string>{"restore", "--target=/tmp/out",
                                      "--include=/home/u/a\\*b \\[1\\].txt", "--exclude=*.log",
                                      "--verify", "--", "latest"}));
  flags.paths.clear();
  flags.includes = {"*.pdf"};
  EXPECT_EQ(restoreArguments(flags),
            (std::vector<std::string>{"restore", "--target=/tmp/out", "--include=*.pdf",
                                      "--exclude=*.log", "--verify", "--", "latest"}));
}

TEST(ResticArgs, WhatRestoreCannotDo) {
  struct Case {
    const char* name;
    RestoreFlags flags;
    const char* mentions;  // empty: allowed
  };
  RestoreFlags owner;
  owner.noOwnership = true;
  RestoreFlags perms;
  perms.noPermissions = true;
  RestoreFlags both;
  both.paths = {"/a"};
  both.includes = {"*.pdf"};
  RestoreFlags fine;
  fine.paths = {"/a"};
  fine.excludes = {"*.log"};
  fine.verify = true;
  fine.overwrite = true;
  const Case cases[] = {{"no ownership", owner, "--no-ownership"},
                        {"no permissions", perms, "--no-permissions"},
                        {"paths and includes", both, "cannot combine"},
                        {"supported", fine, ""}};
  for (const Case& c : cases) {
    auto why = unsupportedRestore(c.flags);
    if (std::string(c.mentions).empty()) {
      EXPECT_FALSE(why) << c.name;
    } else {
      ASSERT_TRUE(why) << c.name;
      EXPECT_NE(why->find(c.mentions), std::string::npos) << *why;
    }
  }
}

TEST(ResticArgs, PatternsMatchAsResticDoes) {
  struct Case {
    const char* pattern;
    const char* path;
    bool match;
  };
  const Case cases[] = {
      {"*.pdf", "/home/u/a.pdf", true},
      {"*.pdf", "/home/u/a.pdf.txt", false},
      {"docs", "/home/u/docs/a.txt", true},  // a folder's contents go with it
      {"/home/u/docs", "/home/u/docs/x/y", true},
      {"/u/docs", "/home/u/docs/x", false},  // absolute: from the start only
      {"u/docs", "/home/u/docs/x", true},
      {"/home/*/a.txt", "/home/u/a.txt", true},
      {"/home/**/a.txt", "/home/u/v/w/a.txt", true},
      {"/home/**/a.txt", "/home/a.txt", true},
      {"/home/**/b.txt", "/home/u/a.txt", false},
      {"*", "/.hidden", true},
      {"/home/u/a\\*b", "/home/u/a*b", true},
      {"/home/u/a\\*b", "/home/u/axb", false},
      {"", "/home", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(patternMatches(c.pattern, c.path), c.match) << c.pattern << " " << c.path;
  }
  RestoreFlags flags;
  flags.paths = {"/home/u/a*b"};
  EXPECT_TRUE(restoreSelects(flags, "/home/u/a*b"));
  EXPECT_FALSE(restoreSelects(flags, "/home/u/axb"));
  flags.excludes = {"*b"};
  EXPECT_FALSE(restoreSelects(flags, "/home/u/a*b"));
  EXPECT_TRUE(restoreSelects(RestoreFlags{}, "/anything"));
}

TEST(ResticArgs, RepositoryKinds) {
  struct Case {
    const char* location;
    const char* kind;
  };
  const Case cases[] = {{"/home/u/.local/share/stashwick/repo", "local"},
                        {"local:/srv/repo", "local"},
                        {"rest:https://u:p@host:8000/repo", "rest"},
                        {"sftp:user@host:/srv/repo", "sftp"},
                        {"s3:s3.amazonaws.com/bucket", "s3"},
                        {"b2:bucket:path", "other"},
                        {"relative/repo", "other"}};
  for (const Case& c : cases) EXPECT_EQ(repositoryKind(c.location), c.kind) << c.location;
}

TEST(ResticArgs, ForgetKeepsTheLastDayOnlyWhenAsked) {
  Retention r;
  std::vector<std::string> base = {"forget",
                                   "--json",
                                   "--keep-within-daily=7d",
                                   "--keep-within-weekly=28d",
                                   "--keep-within-monthly=12m",
                                   "--keep-within-yearly=10y"};
  EXPECT_EQ(forgetArguments(r, false, false), base);
  std::vector<std::string> simple = base;
  simple.push_back("--keep-within=24h");
  simple.push_back("--prune");
  EXPECT_EQ(forgetArguments(r, true, true), simple);
  // A policy named in the request replaces the stored retention; the last day is still kept.
  ForgetPolicy policy;
  policy.daily = 7;
  policy.last = 2;
  policy.tags = {"keep me"};
  EXPECT_EQ(forgetArguments(r, true, false, policy),
            (std::vector<std::string>{"forget", "--json", "--keep-last=2", "--keep-daily=7",
                                      "--keep-tag=keep me", "--keep-within=24h"}));
}

TEST(ResticOutput, CheckFindings) {
  const std::string damaged =
      "using temporary cache in /tmp/restic-check-cache-1\n"
      "error for tree cb9a270b:\n"
      "  id cb9a270b3b42 not found in repository\n"
      "error for tree 772bae31:\n"
      "  tree 772bae31: file \"f1\" blob 2e79 not found in index\n"
      "error for tree 1:\n  x\nerror for tree 2:\n  y\n"
      "Fatal: repository contains errors\n";
  EXPECT_EQ(checkFindings(damaged),
            "error for tree cb9a270b: id cb9a270b3b42 not found in repository; "
            "error for tree 772bae31: tree 772bae31: file \"f1\" blob 2e79 not found in index; "
            "error for tree 1: x (and 1 more)");
  EXPECT_EQ(checkFindings("Fatal: repository contains errors\n"), "");
}

// restic asks "Is there a repository ...?" after every failure to open one; only a missing
// config file means there is none (and a backup may create it).
TEST(ResticOutput, MissingRepositoryOnlyWhenItsConfigIsNotThere) {
  const std::string ask =
      "\nIs there a repository at the following location?\nrest:https://a:***@h:8443/a/\n";
  struct Case {
    std::string fatal;
    bool missing;
  };
  for (const Case& c : std::vector<Case>{
           {"Fatal: unable to open config file: <config/> does not exist", true},
           {"Fatal: unable to open config file: stat /r/config: no such file or directory", true},
           {"Fatal: unable to open config file: Lstat: file does not exist", true},
           {"Fatal: unable to open config file: unexpected HTTP response (401): 401 Unauthorized",
            false},
           {"Fatal: unable to open config file: unexpected HTTP response (403): 403 Forbidden",
            false},
           {"Fatal: unable to open config file: client.Head: Head "
            "\"https://a:***@h:8443/a/config\": "
            "x509: certificate signed by unknown authority",
            false},
           {"Fatal: unable to open config file: client.Head: Head \"http://h:8000/a/config\": dial "
            "tcp 10.0.0.1:8000: connect: connection refused",
            false},
       }) {
    EXPECT_EQ(saysMissing(c.fatal + ask), c.missing) << c.fatal;
  }
}

TEST(ResticOutput, AnUnreachableServerIsNamedAsTheReason) {
  ChildResult child;
  child.exitCode = 1;
  child.stderrText =
      "Save(<data/1234>) returned error, retrying after 552ms: client.Post: Post "
      "\"http://a:***@10.0.0.1:8000/a/data/1234\": dial tcp 10.0.0.1:8000: connect: connection "
      "refused\n"
      "Fatal: unable to save snapshot: error in cleanup handler: client.Do: Delete "
      "\"http://a:***@10.0.0.1:8000/a/locks/99\": dial tcp 10.0.0.1:8000: connect: connection "
      "refused\n";
  EXPECT_EQ(resticFailure(child),
            "the repository server cannot be reached: dial tcp 10.0.0.1:8000: connect: connection "
            "refused");
}

}  // namespace
}  // namespace stashwick::daemon
