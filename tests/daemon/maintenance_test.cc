// Maintenance on the daemon: the request members of check, forget, prune and unlock reach
// restic, and a forget can be previewed without changing anything.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/text.h"
#include "daemon/restic.h"
#include "daemon_fixture.h"

namespace stashwick::daemon::testing {
namespace {

namespace fs = std::filesystem;

TEST(MaintenanceArgs, CheckUnlockAndPreview) {
  // A plain check adds no flags. read_data and read_data_subset each add exactly one flag, and the
  // subset value is passed through unchanged.
  EXPECT_EQ(checkArguments({}), (std::vector<std::string>{"check"}));
  EXPECT_EQ(checkArguments({.readData = true}), (std::vector<std::string>{"check", "--read-data"}));
  EXPECT_EQ(checkArguments({.readDataSubset = "1/5"}),
            (std::vector<std::string>{"check", "--read-data-subset=1/5"}));
  EXPECT_EQ(unlockArguments(false), (std::vector<std::string>{"unlock"}));
  EXPECT_EQ(unlockArguments(true), (std::vector<std::string>{"unlock", "--remove-all"}));
  ForgetPolicy policy;
  policy.last = 1;
  // The default Retention adds --keep-within=24h after the policy's --keep-last. --no-lock comes
  // before the forget command, and --json and --dry-run frame the policy flags.
  EXPECT_EQ(forgetPreviewArguments(Retention{}, true, policy),
            (std::vector<std::string>{"--no-lock", "forget", "--json", "--keep-last=1",
                                      "--keep-within=24h", "--dry-run"}));
}

TEST(MaintenanceOutput, ForgetGroupsAndCheckProgress) {
  // Two groups (two hosts); reasons follow the kept snapshots in order.
  const std::string out =
      R"([{"host":"a","keep":[{"id":"k1","time":"2024-03-02T10:00:00Z","paths":["/p"],)"
      R"("hostname":"a","tags":["t=1"]},{"id":"k2","time":"2024-03-01T10:00:00Z"}],)"
      R"("remove":[{"id":"r1","time":"2024-02-01T10:00:00Z","paths":["/p"]}],)"
      R"("reasons":[{"matches":["last snapshot"]},{"matches":["daily snapshot","within 24h"]}]},)"
      R"({"host":"b","keep":[{"id":"k3"}],"remove":null,"reasons":[]}])"
      "\n";
  // Groups are flattened into one keep list and one remove list. Reasons pair with kept snapshots
  // by position, so k3, whose group lists no reasons, gets an empty list. A "remove" of null
  // counts as nothing to remove.
  ForgetPreview p = parseForgetGroups(out);
  ASSERT_TRUE(p.valid);
  ASSERT_EQ(p.keep.size(), 3u);
  EXPECT_EQ(p.keep[0].snapshot.id, "k1");
  EXPECT_EQ(p.keep[0].snapshot.tags, std::vector<std::string>{"t=1"});
  EXPECT_EQ(p.keep[0].reasons, std::vector<std::string>{"last snapshot"});
  EXPECT_EQ(p.keep[1].reasons, (std::vector<std::string>{"daily snapshot", "within 24h"}));
  EXPECT_TRUE(p.keep[2].reasons.empty());
  ASSERT_EQ(p.remove.size(), 1u);
  EXPECT_EQ(p.remove[0].id, "r1");
  EXPECT_EQ(p.remove[0].paths, std::vector<std::string>{"/p"});
  // Text that is not JSON makes the result invalid. Output that is only a newline is valid and
  // empty.
  EXPECT_FALSE(parseForgetGroups("no snapshots\n").valid);
  // A repository without snapshots: restic prints nothing at all.
  ForgetPreview none = parseForgetGroups("\n");
  EXPECT_TRUE(none.valid);
  EXPECT_TRUE(none.keep.empty() && none.remove.empty());

  // Expected progress depends on whether data is read. Without reading data, the snapshot phase
  // spans 10 to 95. With reading, snapshots stop at 40 and packs fill 40 to 95, so 50% of packs
  // gives 67. Lines with no percentage, another unit ("files"), or more than 100% give nullopt.
  const struct {
    const char* line;
    bool readsData;
    std::optional<int> want;
  } progress[] = {
      {"[0:00] 0.00%  0 / 2 snapshots", false, 10},
      {"[0:01] 100.00%  2 / 2 snapshots", false, 95},
      {"[0:01] 100.00%  2 / 2 snapshots", true, 40},
      {"[0:04] 50.00%  2 / 4 packs", true, 67},
      {"[0:09] 100.00%  4 / 4 packs", true, 95},
      {"check snapshots, trees and blobs", true, std::nullopt},
      {"[0:01] 100.00%  2 / 2 files", true, std::nullopt},
      {"[0:01] 250%  2 / 2 packs", true, std::nullopt},
  };
  for (const auto& c : progress) EXPECT_EQ(checkProgress(c.line, c.readsData), c.want) << c.line;
}

// restic that writes its arguments to `log`, and backs up with the time in `time` when that
// file holds one (so a test can make snapshots of days long past).
std::string recordingRestic(const TempDir& dir) {
  // Each run appends its arguments to `log`. If `time` is non-empty, the script rebuilds the
  // argument list and inserts `--time` right after `backup`. This works because `for a in "$@"`
  // expands the original list once, before `set --` clears it on the first pass. Finally it execs
  // the real restic with the arguments.
  std::string script = dir / "restic";
  const std::string time = dir / "time";
  writeFile(script,
            "#!/bin/sh\n"
            "echo \"$*\" >> '" +
                dir / "log" +
                "'\n"
                "if [ -s '" +
                time +
                "' ]; then\n"
                "  t=$(cat '" +
                time +
                "'); first=1\n"
                "  for a in \"$@\"; do\n"
                "    if [ $first = 1 ]; then set --; first=0; fi\n"
                "    set -- \"$@\" \"$a\"\n"
                "    if [ \"$a\" = backup ]; then set -- \"$@\" --time \"$t\"; fi\n"
                "  done\n"
                "fi\n"
                "exec " +
                resticPath() + " \"$@\"\n");
  // owner_all makes the script executable, so the daemon can run it directly.
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

class MaintenanceTest : public DaemonFixture {
 protected:
  // The arguments of every restic run so far, one run a line.
  std::string resticLog() { return readFile(tools.path() + "/log"); }

  // A registered account in advanced mode (no automatic prune after a backup), its
  // restic runs logged.
  void startAdvancedWithRecordingRestic() {
    // The binary must be set in options before start(), because the daemon reads it when it
    // starts.
    options.resticBinary = recordingRestic(tools);
    start();
    registerAccount();
    // Switching to advanced mode requires acknowledge:true. The test relies on it so that no
    // automatic prune adds restic runs after a backup.
    ASSERT_EQ(put("/api/v1/mode", R"({"mode":"advanced","acknowledge":true})").status, 200);
  }

  Json runJob(const std::string& path, const std::string& body) {
    // A refused start returns an empty Json instead of reading a missing id. The caller's status
    // comparison then fails rather than waiting on nothing.
    Reply r = post(path, body);
    EXPECT_EQ(r.status, 200) << path << " " << body << ": " << r.body;
    if (r.status != 200) return Json();
    // Otherwise the job's final state is returned once waitForJob sees it finish.
    return waitForJob(r.json()["id"]);
  }

  // Holds the recording restic script, its `log` and the `time` file, and lives as long as the
  // fixture.
  TempDir tools;
};

TEST_F(MaintenanceTest, RequestMembersReachRestic) {
  SKIP_WITHOUT_RESTIC();
  ASSERT_NO_FATAL_FAILURE(startAdvancedWithRecordingRestic());
  TempDir work;
  writeFile(work / "a.txt", "a\n");
  // One snapshot must exist first, so that check and unlock have a repository to work on.
  ASSERT_EQ(runJob("/api/v1/backup/start", Json{{"paths", {work.path()}}}.dump())["status"],
            "completed");

  const struct {
    const char* path;
    Json body;
    const char* wantArgs;
    Json wantMetadata;
  } runs[] = {
      {"/api/v1/maintenance/check", Json::object(), "check", Json::object()},
      {"/api/v1/maintenance/check",
       {{"read_data", true}},
       "check --read-data",
       {{"read_data", true}}},
      {"/api/v1/maintenance/check",
       {{"read_data_subset", "1/2"}},
       "check --read-data-subset=1/2",
       {{"read_data_subset", "1/2"}}},
      {"/api/v1/maintenance/check",
       {{"read_data_subset", "50%"}},
       "check --read-data-subset=50%",
       {{"read_data_subset", "50%"}}},
      {"/api/v1/maintenance/unlock",
       {{"remove_all", true}},
       "unlock --remove-all",
       {{"remove_all", true}}},
      {"/api/v1/maintenance/unlock", Json::object(), "unlock", Json::object()},
  };
  // (The daemon may run restic on its own meanwhile, indexing the snapshot for browsing: only
  // the runs of the operation asked count.)
  auto runsOf = [&](size_t from) {
    // Counts only lines written after byte offset `from`, and only those naming a maintenance
    // operation, so runs the daemon starts on its own do not count.
    std::vector<std::string> out;
    for (const std::string& line : split(resticLog().substr(from), "\n")) {
      for (const char* op : {" check", " unlock", " forget", " prune"}) {
        if (line.find(op) != std::string::npos) out.push_back(line);
      }
    }
    return out;
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(std::string(run.path) + " " + run.body.dump());
    // The log's size before the job marks where its own runs begin.
    const size_t before = resticLog().size();
    Json job = runJob(run.path, run.body.dump());
    EXPECT_EQ(job["status"], "completed") << job.dump();
    EXPECT_EQ(job["progress"], 100);
    for (const auto& [key, value] : run.wantMetadata.items()) {
      EXPECT_EQ(job["metadata"][key], value) << job.dump();
    }
    std::vector<std::string> lines = runsOf(before);
    // Each request must cause exactly one restic run of its operation.
    ASSERT_EQ(lines.size(), 1u) << resticLog().substr(before);
    // Only the end of the line is compared, so whatever the daemon puts before the command does
    // not matter.
    EXPECT_TRUE(lines[0].ends_with(run.wantArgs)) << lines[0];
  }

  // What restic cannot read, or a member meant for another operation, is refused up front.
  const std::pair<const char*, Json> refused[] = {
      {"/api/v1/maintenance/check", {{"read_data_subset", "0/2"}}},
      {"/api/v1/maintenance/check", {{"read_data_subset", "5 percent"}}},
      {"/api/v1/maintenance/check", {{"read_data_subset", 5}}},
      {"/api/v1/maintenance/check", {{"read_data", "yes"}}},
      {"/api/v1/maintenance/check", {{"read_data", true}, {"read_data_subset", "5%"}}},
      {"/api/v1/maintenance/forget", {{"read_data", true}}},
      {"/api/v1/maintenance/prune", {{"remove_all", true}}},
      {"/api/v1/maintenance/check", {{"remove_all", true}}},
      {"/api/v1/maintenance/unlock", {{"keep_last", 1}}},
      {"/api/v1/maintenance/forget/preview", {{"keep_last", -1}}},
  };
  // Measured once for the whole loop: none of the refused requests may start any maintenance run.
  const size_t before = resticLog().size();
  for (const auto& [path, body] : refused) {
    Reply r = post(path, body.dump());
    EXPECT_EQ(r.status, 400) << path << " " << body.dump() << ": " << r.body;
    EXPECT_EQ(r.json()["code"], "INVALID_REQUEST") << r.body;
  }
  EXPECT_EQ(runsOf(before), std::vector<std::string>{});
}

TEST_F(MaintenanceTest, PreviewShowsWhatForgetDoesAndChangesNothing) {
  SKIP_WITHOUT_RESTIC();
  ASSERT_NO_FATAL_FAILURE(startAdvancedWithRecordingRestic());
  TempDir work;
  writeFile(work / "a.txt", "a\n");
  std::vector<std::string> ids;
  // The first two backups are dated in 2020. The empty time file makes the third use the current
  // time, so it alone is both the newest snapshot and within 24h.
  for (const char* when : {"2020-01-01 10:00:00", "2020-01-02 10:00:00", ""}) {
    writeFile(tools / "time", when);
    Json job = runJob("/api/v1/backup/start", Json{{"paths", {work.path()}}}.dump());
    ASSERT_EQ(job["status"], "completed") << job.dump();
    ids.push_back(job["metadata"]["snapshot_id"]);
  }

  // keep_last 1 keeps only the newest snapshot, ids[2]. The two 2020 snapshots are outside
  // keep-within 24h, so both are listed for removal.
  Reply preview = post("/api/v1/maintenance/forget/preview", R"({"keep_last":1})");
  ASSERT_EQ(preview.status, 200) << preview.body;
  Json p = preview.json();
  ASSERT_EQ(p["keep"].size(), 1u) << p.dump();
  EXPECT_EQ(p["keep"][0]["id"], ids[2]);
  EXPECT_EQ(p["keep"][0]["paths"], Json({work.path()}));
  EXPECT_NE(p["keep"][0]["reasons"].dump().find("last snapshot"), std::string::npos) << p.dump();
  ASSERT_EQ(p["remove"].size(), 2u) << p.dump();
  EXPECT_EQ(p["keep_within"], "24h");
  // Both id lists are sorted because the order of the remove list is not asserted.
  std::vector<std::string> removed = {p["remove"][0]["id"], p["remove"][1]["id"]};
  std::sort(removed.begin(), removed.end());
  std::vector<std::string> old = {ids[0], ids[1]};
  std::sort(old.begin(), old.end());
  EXPECT_EQ(removed, old);
  // Nothing changed, and the preview took no lock.
  EXPECT_EQ(get("/api/v1/snapshots").json().size(), 3u);
  // The dry-run forget appears in the log with --no-lock before the command, which is why the
  // preview took no lock.
  EXPECT_NE(resticLog().find("--no-lock forget --json --keep-last=1 --keep-within=24h --dry-run"),
            std::string::npos)
      << resticLog();

  // The forget itself removes just what the preview said.
  Json forget = runJob("/api/v1/maintenance/forget", R"({"keep_last":1})");
  ASSERT_EQ(forget["status"], "completed") << forget.dump();
  // The real forget removes the same two snapshots the preview named and leaves only ids[2].
  EXPECT_EQ(forget["metadata"]["snapshots_removed"], 2);
  Json left = get("/api/v1/snapshots").json();
  ASSERT_EQ(left.size(), 1u) << left.dump() << resticLog();
  EXPECT_EQ(left[0]["id"], ids[2]);
}

}  // namespace
}  // namespace stashwick::daemon::testing
