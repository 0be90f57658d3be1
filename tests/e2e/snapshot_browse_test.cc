// Looking inside snapshots from the command line: `snapshots ls`, restoring single items
// (to a folder or in place), the backup summary, and completion of paths inside a snapshot.
#include <gmock/gmock.h>

#include "base/text.h"
#include "harness/cli_test.h"

namespace stashwick::e2e {
namespace {

using ::testing::HasSubstr;
using json = nlohmann::ordered_json;

const std::string kSnapshotId = "1a2b3c4d5e6f7a8b9c0d";

json entry(const std::string& dir, const std::string& name, const std::string& type, int64_t size,
           json mode) {
  return {{"name", name}, {"path", (dir == "/" ? "" : dir) + "/" + name}, {"type", type},
          {"size", size}, {"mtime", "2024-03-09T14:05:00+01:00"},         {"mode", mode}};
}

json listing(const std::string& dir, json entries) {
  return {{"snapshot_id", kSnapshotId}, {"path", dir}, {"entries", entries}};
}

class SnapshotBrowseTest : public CliTest {
 protected:
  SnapshotBrowseTest() {
    daemon.on("GET", "/api/v1/health", Reply::json({{"status", "ok"}}));
    daemon.on("GET", "/api/v1/snapshots/latest/files?path=/home/ann",
              Reply::json(listing("/home/ann",
                                  {entry("/home/ann", "docs", "dir", 0, 2147484141),
                                   entry("/home/ann", "notes.txt", "file", 1536, 420),
                                   entry("/home/ann", "bad\x1bname", "file", 3, "-rw-------")})));
    daemon.on("GET", "/api/v1/snapshots/latest/files?path=/",
              Reply::json(listing("/", {entry("/", "home", "dir", 0, 2147484141)})));
  }
};

TEST_F(SnapshotBrowseTest, ListsOneFolderAsTableAndJson) {
  auto r = run({"snapshots", "ls", "latest", "/home/ann/"});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "\nSnapshot 1a2b3c4d: /home/ann\n"
            "────────────────────────────\n"
            "\n"
            "MODE        SIZE    MODIFIED             NAME\n"
            "drwxr-xr-x  -       2024-03-09 14:05:00  docs/\n"
            "-rw-r--r--  1.5 KB  2024-03-09 14:05:00  notes.txt\n"
            "-rw-------  3 B     2024-03-09 14:05:00  bad?name\n"
            "\n"
            "3 item(s)\n");

  // The path defaults to the root; --json prints the daemon's document.
  auto doc = run({"snapshots", "ls", "latest", "--json"});
  EXPECT_EQ(doc.exitCode, 0) << describe(doc);
  EXPECT_EQ(json::parse(doc.out), listing("/", {entry("/", "home", "dir", 0, 2147484141)}));
}

TEST_F(SnapshotBrowseTest, ListingErrors) {
  daemon.on("GET", "/api/v1/snapshots/latest/files?path=/nope",
            Reply::error(404, "path not found in snapshot: /nope"));
  daemon.on("GET", "/api/v1/snapshots/gone/files?path=/", Reply::error(404, "snapshot not found"));
  daemon.on("GET", "/api/v1/snapshots/gone", Reply::error(404, "snapshot not found"));
  daemon.on("GET", "/api/v1/snapshots/old", Reply::json({{"id", "old00000"}}));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string wantErr;
  };
  const Case cases[] = {
      {"relative path",
       {"snapshots", "ls", "latest", "docs"},
       "✗ path must be absolute, as it was backed up (for example /home/ann/docs): \"docs\"\n"},
      {"path not in the snapshot",
       {"snapshots", "ls", "latest", "/nope"},
       "✗ failed to list snapshot contents: API error 404: path not found in snapshot: /nope\n"},
      {"unknown snapshot",
       {"snapshots", "ls", "gone"},
       "✗ failed to list snapshot contents: API error 404: snapshot not found\n"},
      {"daemon without the endpoint",
       {"snapshots", "ls", "old", "/etc"},
       "✗ failed to list snapshot contents: listing snapshot contents is not supported by this "
       "daemon (it has no such endpoint; update stashwick-backend)\n"},
      {"too many arguments",
       {"snapshots", "ls", "a", "/b", "/c"},
       "Error: accepts between 1 and 2 arg(s), received 3\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run(c.args);
    EXPECT_EQ(r.exitCode, 1) << describe(r);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.wantErr);
  }
}

// An identifier or path cannot reach past its own part of the request.
TEST_F(SnapshotBrowseTest, IdentifierAndPathAreEncoded) {
  auto r = run({"snapshots", "ls", "a/../x?y", "/dir with space&x=1"});
  EXPECT_EQ(r.exitCode, 1) << describe(r);
  auto requests = daemon.requests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[1].target,
            "/api/v1/snapshots/a%2F..%2Fx%3Fy/files?path=/dir%20with%20space%26x%3D1");
}

class RestoreItemsTest : public SnapshotBrowseTest {
 protected:
  RestoreItemsTest() {
    daemon.on("POST", "/api/v1/restore/start", Reply::json({{"id", "r1"}, {"job_id", "r1"}}));
    daemon.on("GET", "/api/v1/jobs/r1",
              Reply::json({{"id", "r1"},
                           {"type", "restore"},
                           {"status", "completed"},
                           {"progress", 100},
                           {"metadata", {{"files_restored", 2}, {"bytes_restored", 10}}}}));
  }
};

TEST_F(RestoreItemsTest, SummaryNamesWhereEachItemLanded) {
  auto r =
      run({"restore", "latest", "/home/ann/notes.txt", "/home/ann/docs", "--target", "/tmp/out/"});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_THAT(r.out, HasSubstr("  Restored to: /tmp/out/home/ann/notes.txt\n"
                               "  Restored to: /tmp/out/home/ann/docs\n"));
  auto posts = daemon.requestsTo("POST", "/api/v1/restore/start");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].json()["paths"], nlohmann::json({"/home/ann/notes.txt", "/home/ann/docs"}));
}

TEST_F(RestoreItemsTest, ToOriginalAsksOrNeedsYes) {
  // Without a terminal to ask on and without --yes nothing is started.
  auto refused = run({"restore", "latest", "/home/ann/notes.txt", "--to-original"});
  EXPECT_EQ(refused.exitCode, 1) << describe(refused);
  EXPECT_THAT(refused.err, HasSubstr("pass --yes to confirm"));
  EXPECT_EQ(daemon.hits("POST", "/api/v1/restore/start"), 0u);

  auto clash = run({"restore", "latest", "--to-original", "--yes", "--target", "/x"});
  EXPECT_EQ(clash.exitCode, 1) << describe(clash);
  EXPECT_EQ(clash.err, "✗ --to-original and --target cannot be used together\n");
  EXPECT_EQ(daemon.hits("POST", "/api/v1/restore/start"), 0u);

  auto yes = run({"restore", "latest", "/home/ann/notes.txt", "--to-original", "--yes"});
  EXPECT_EQ(yes.exitCode, 0) << describe(yes);
  EXPECT_THAT(yes.out, HasSubstr("  Restored to: /home/ann/notes.txt\n"));
  auto posts = daemon.requestsTo("POST", "/api/v1/restore/start");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].json()["target"], "/");
  EXPECT_EQ(posts[0].json()["overwrite"], true);
  EXPECT_EQ(posts[0].json()["paths"], nlohmann::json({"/home/ann/notes.txt"}));
}

class BackupSummaryTest : public CliTest {
 protected:
  BackupSummaryTest() {
    daemon.on("GET", "/api/v1/health", Reply::json({{"status", "ok"}}));
    daemon.on("POST", "/api/v1/backup/start", Reply::json({{"id", "b1"}, {"job_id", "b1"}}));
  }
};

TEST_F(BackupSummaryTest, EndsWithTheSnapshotAndWhatWasAdded) {
  daemon.on("GET", "/api/v1/jobs/b1",
            Reply::json({{"id", "b1"},
                         {"type", "backup"},
                         {"status", "completed"},
                         {"progress", 100},
                         {"metadata",
                          {{"snapshot_id", "f00dfeed1234"},
                           {"files_new", 3},
                           {"files_changed", 1},
                           {"files_unmodified", 40},
                           {"data_added", 1572864},
                           {"total_files_processed", 44},
                           {"total_bytes_processed", 9000000}}}}));
  auto r = run({"backup", "/srv"});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_THAT(r.out, HasSubstr("✓ Backup complete!\n"
                               "\n"
                               "  Snapshot: f00dfeed1234\n"
                               "  Files: 3 new, 1 changed, 40 unchanged\n"
                               "  Data added: 1.5 MB\n"));

  auto doc = run({"backup", "/srv", "--json"});
  EXPECT_EQ(doc.exitCode, 0) << describe(doc);
  EXPECT_EQ(json::parse(doc.out), json({{"job_id", "b1"},
                                        {"status", "completed"},
                                        {"snapshot_id", "f00dfeed1234"},
                                        {"files_new", 3},
                                        {"files_changed", 1},
                                        {"files_unmodified", 40},
                                        {"data_added", 1572864},
                                        {"total_files_processed", 44},
                                        {"total_bytes_processed", 9000000}}));
}

TEST_F(BackupSummaryTest, ADaemonWithoutTheSummaryStillCompletes) {
  daemon.on("GET", "/api/v1/jobs/b1",
            Reply::json({{"id", "b1"}, {"type", "backup"}, {"status", "completed"}}));
  auto r = run({"backup", "/srv"});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_THAT(r.out, testing::EndsWith("✓ Backup complete!\n"));
}

TEST_F(SnapshotBrowseTest, CompletionOffersPathsInsideTheSnapshot) {
  auto complete = [&](std::vector<std::string> words) {
    words.insert(words.begin(), "__complete");
    auto r = run(words, {.env = {{"STASHWICK_BACKEND_URL", daemon.url()}}, .backendUrl = ""});
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    return r.out;
  };
  // Folders end in "/" and keep the cursor on the word (no space: directive 2 with 4).
  EXPECT_EQ(complete({"snapshots", "ls", "latest", "/home/ann/d"}), "/home/ann/docs/\n:6\n");
  EXPECT_EQ(complete({"restore", "latest", "/home/ann/no"}), "/home/ann/notes.txt\n:4\n");
  EXPECT_EQ(complete({"restore", "latest", "/"}), "/home/\n:6\n");
  // A second path for `snapshots ls` is one too many.
  EXPECT_EQ(complete({"snapshots", "ls", "latest", "/home", "/"}), ":4\n");
}

}  // namespace
}  // namespace stashwick::e2e
