// Commands do what they say: every flag reaches the daemon, relative paths mean
// the user's working directory, maintenance and payments run on the daemon, a
// followed job can be left or cancelled on purpose, and simulated features are
// marked as such. Each case here is a fault a user met before.
#include <dirent.h>
#include <gmock/gmock.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <vector>

#include "harness/cli_test.h"

namespace stashwick::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

// Job record for poll replies. Progress is 100 whatever the status. Metadata and error are added
// only when given, so the null and empty defaults leave them out.
json job(const std::string& id, const std::string& status, const json& metadata = nullptr,
         const std::string& error = "") {
  json j = {{"id", id}, {"type", "x"}, {"status", status}, {"progress", 100}};
  if (!metadata.is_null()) j["metadata"] = metadata;
  if (!error.empty()) j["error"] = error;
  return j;
}

// Sends `signal` to every process this test process started (the command under
// test is its direct child).
void signalChildren(int signal) {
  // Without /proc nothing is signalled, and the command under test is never interrupted.
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return;
  const pid_t self = getpid();
  while (dirent* entry = readdir(proc)) {
    // Entries that are not numbers, such as "self", give 0 from atoi and are skipped.
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
    std::string line;
    std::getline(stat, line);
    // "pid (comm) state ppid ..."; comm may hold blanks, so read after the last ')'.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    // After the ')' come the state letter and the parent pid. Only processes whose parent is this
    // test process get the signal.
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == self) {
      kill(pid, signal);
    }
  }
  closedir(proc);
}

// Health answers ok, backup and restore start as jobs b1 and r1, and each job completes at its
// first poll.
class TruthTest : public CliTest {
 protected:
  TruthTest() {
    daemon.on("GET", "/api/v1/health", Reply::json({{"status", "ok"}}));
    daemon.on("POST", "/api/v1/backup/start", Reply::json({{"job_id", "b1"}, {"id", "b1"}}));
    daemon.on("POST", "/api/v1/restore/start", Reply::json({{"job_id", "r1"}, {"id", "r1"}}));
    daemon.on("GET", "/api/v1/jobs/b1", Reply::json(job("b1", "completed")));
    daemon.on("GET", "/api/v1/jobs/r1", Reply::json(job("r1", "completed")));
  }

  // Parses the body of the latest request to the route. It returns null when none was made, so the
  // test sees a mismatch rather than an out-of-range access.
  json lastBody(const std::string& method, const std::string& path) {
    auto posts = daemon.requestsTo(method, path);
    if (posts.empty()) return nullptr;
    return posts.back().json();
  }

  // Writes a file in the working directory the command runs in and returns its absolute path.
  std::string writeFile(const std::string& name, const std::string& content) {
    const std::string path = (workDir() / name).string();
    std::ofstream(path) << content;
    return path;
  }
};

// ---- 1. Relative paths are the user's working directory -------------------------

TEST_F(TruthTest, RelativePathsAreResolvedAgainstTheWorkingDirectory) {
  const std::string cwd = workDir().string();
  // this-> is needed because the local named home hides the member function.
  const std::string home = this->home().string();
  struct Case {
    std::vector<std::string> args;
    std::string path;  // the request member checked
    json want;
  };
  // Backup normalises each path: "./a/../b/" becomes cwd/b, with the ".." resolved and the
  // trailing slash dropped, and "/abs//y" loses its double slash. Restore without --target
  // restores into the working directory, and a relative target is resolved the same way. Relative
  // file paths are resolved while absolute ones stay as given.
  const Case cases[] = {
      {{"backup", "docs", "./a/../b/", "~/x", "~", "/abs//y"},
       "/api/v1/backup/start",
       {cwd + "/docs", cwd + "/b", home + "/x", home, "/abs/y"}},
      {{"restore", "latest"}, "/api/v1/restore/start", cwd},
      {{"restore", "latest", "--target", "out/../restored"},
       "/api/v1/restore/start",
       cwd + "/restored"},
      {{"restore", "latest", "docs/a.pdf", "/etc/hosts", "--target", "~/r"},
       "/api/v1/restore/start",
       json::array({cwd + "/docs/a.pdf", "/etc/hosts"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    auto r = run(c.args);
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    json body = lastBody("POST", c.path);
    // The kind of want picks the check. For backup, paths are compared. An array means a restore
    // with file paths, whose target "~/r" must expand to home/r. A string compares the target
    // only.
    if (c.args[0] == "backup") {
      EXPECT_EQ(body["paths"], c.want);
    } else if (c.want.is_array()) {
      EXPECT_EQ(body["paths"], c.want);
      EXPECT_EQ(body["target"], home + "/r");
    } else {
      EXPECT_EQ(body["target"], c.want);
    }
  }
}

// ---- 2. Backup flags reach the daemon ---------------------------------------------

TEST_F(TruthTest, BackupFlagsBecomeRequestMembers) {
  // The file mixes comment lines (including "#*.log"), a blank line and a pattern with surrounding
  // spaces.
  const std::string excludes =
      writeFile("excludes.txt", "# build output\n*.o\n\n  node_modules  \n#*.log\n/tmp/cache\n");
  struct Case {
    std::vector<std::string> args;
    std::string stdinText;
    json want;  // members besides paths
  };
  // exclude_caches is sent as true by default and left out entirely when set to false. The -e
  // patterns come before the file's patterns. The file's comments and blank lines are dropped and
  // its spaces are trimmed.
  const Case cases[] = {
      {{"backup", "/d"}, "", {{"exclude_caches", true}}},
      {{"backup", "/d", "--exclude-caches=false"}, "", json::object()},
      {{"backup", "/d", "--one-file-system", "-e", "*.tmp", "--exclude-file", excludes},
       "",
       {{"exclude", {"*.tmp", "*.o", "node_modules", "/tmp/cache"}},
        {"exclude_caches", true},
        {"one_file_system", true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto r = run(c.args, {.stdinText = c.stdinText});
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    json body = lastBody("POST", "/api/v1/backup/start");
    json want = c.want;
    // Each command backs up "/d", so paths is added to every expected body.
    want["paths"] = {"/d"};
    EXPECT_EQ(body, want);
  }
}

TEST_F(TruthTest, BackupStdinReadsThePathList) {
  // The argument comes first, then the stdin lines. The blank line is skipped, "  rel/b " is
  // trimmed and resolved against the working directory, and the space inside "/srv/c d" is kept.
  auto r = run({"backup", "--stdin", "/first"}, {.stdinText = "/srv/a\n\n  rel/b \n/srv/c d\n"});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(lastBody("POST", "/api/v1/backup/start")["paths"],
            json({"/first", "/srv/a", workDir().string() + "/rel/b", "/srv/c d"}));
}

TEST_F(TruthTest, BackupInputErrorsStopBeforeAnythingIsSent) {
  struct Case {
    std::vector<std::string> args;
    std::string stdinText;
    std::string wantErr;
  };
  // Each case must fail: empty stdin, blank stdin, a missing exclude file, a directory given as
  // the exclude file, and --stdin-filename.
  const Case cases[] = {
      {{"backup", "--stdin"}, "", "no paths on standard input"},
      {{"backup", "--stdin"}, "\n  \n", "no paths on standard input"},
      {{"backup", "/d", "--exclude-file", "missing.txt"},
       "",
       "failed to read exclude file missing.txt"},
      {{"backup", "/d", "--exclude-file", "/"}, "", "failed to read exclude file /"},
      {{"backup", "--stdin", "--stdin-filename", "x.sql"},
       "/a\n",
       "--stdin-filename is not supported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto r = run(c.args, {.stdinText = c.stdinText});
    EXPECT_EQ(r.exitCode, 1) << describe(r);
    EXPECT_THAT(r.err, HasSubstr(c.wantErr));
  }
  // No request at all across every case, not even the health check.
  EXPECT_TRUE(daemon.requests().empty());
}

// ---- 3. Restore flags reach the daemon; the summary says what was verified -------

TEST_F(TruthTest, RestoreFlagsBecomeRequestMembers) {
  // Comma lists split into include patterns, and -e gives exclude. Each boolean flag becomes a
  // member set to true, and snapshot_id carries "latest".
  auto r = run({"restore", "latest", "--target", "/out", "--include", "*.pdf,*.odt", "-e", "tmp",
                "--verify", "--overwrite", "--no-ownership", "--no-permissions"});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(lastBody("POST", "/api/v1/restore/start"), json({{"snapshot_id", "latest"},
                                                             {"target", "/out"},
                                                             {"include", {"*.pdf", "*.odt"}},
                                                             {"exclude", {"tmp"}},
                                                             {"verify", true},
                                                             {"overwrite", true},
                                                             {"no_ownership", true},
                                                             {"no_permissions", true}}));
}

// The Verified line depends on both the flag and the job. Without --verify it says no. With
// --verify and files_verified 12 it reports 12 files; without a count it reports all restored
// files.
TEST_F(TruthTest, RestoreSummarySaysWhatWasVerified) {
  struct Case {
    std::vector<std::string> flags;
    json metadata;
    std::string want;
  };
  const Case cases[] = {
      {{}, nullptr, "  Verified: no (use --verify"},
      {{"--verify"}, {{"files_verified", 12}}, "  Verified: 12 files (content read back"},
      {{"--verify"}, nullptr, "  Verified: all restored files"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.flags));
    // Replaces the restore job reply so its metadata varies per case.
    daemon.on("GET", "/api/v1/jobs/r1", Reply::json(job("r1", "completed", c.metadata)));
    std::vector<std::string> args = {"restore", "latest", "-t", "/out"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = run(args);
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_THAT(r.out, HasSubstr(c.want));
  }
}

// A 400 from the start endpoint ends the command with the daemon's message. The zero poll count
// shows no job was followed.
TEST_F(TruthTest, RestoreRefusedByTheDaemonFailsBeforeAnythingRuns) {
  daemon.on("POST", "/api/v1/restore/start",
            Reply::error(400, "--overwrite cannot be combined with --verify here"));
  auto r = run({"restore", "latest", "-t", "/out", "--overwrite"});
  EXPECT_EQ(r.exitCode, 1) << describe(r);
  EXPECT_THAT(r.err, HasSubstr("failed to start restore: "));
  EXPECT_THAT(r.err, HasSubstr("cannot be combined"));
  EXPECT_EQ(daemon.hits("GET", "/api/v1/jobs/r1"), 0u);
}

// ---- 10. Following a job can be left safely ----------------------------------------

TEST_F(TruthTest, JobIdIsPrintedAtTheStart) {
  // Each start prints the id from the start reply before the job finishes.
  EXPECT_THAT(run({"backup", "/d"}).out, HasSubstr("ℹ Backup job b1 started\n"));
  EXPECT_THAT(run({"restore", "latest", "-t", "/o"}).out, HasSubstr("ℹ Restore job r1 started\n"));
}

// Ctrl-C arrives while the job runs: the second poll sends it.
class InterruptTest : public TruthTest {
 protected:
  // Installs handlers for one job. Polls report running, and the second poll sends SIGINT to the
  // command. Once a cancel request arrives, every later poll reports cancelled, which ends the
  // wait.
  void interruptOnSecondPoll(const std::string& jobPath, const std::string& id) {
    daemon.onHandler("GET", jobPath, [this, id](const RecordedRequest&) {
      if (cancelled_) return Reply::json(job(id, "cancelled"));
      if (++polls_ == 2) signalChildren(SIGINT);
      return Reply::json(job(id, "running"));
    });
    daemon.onHandler("POST", jobPath + "/cancel", [this](const RecordedRequest&) {
      cancelled_ = true;
      return Reply::json({{"status", "cancelled"}});
    });
  }
  // Atomic because the daemon's handlers and the test body both touch them; the test resets them
  // before each case.
  std::atomic<int> polls_{0};
  std::atomic<bool> cancelled_{false};
};

TEST_F(InterruptTest, CtrlCAsksOnATerminal) {
  struct Case {
    std::vector<std::string> args;
    std::string jobPath, id, answer;
    int wantExit;
    std::vector<std::string> wantOut;
    bool wantCancel;
  };
  // "y" and "yes" cancel, with one cancel request and exit 1. "n" leaves the job running, exits 0
  // and prints how to follow or cancel it later.
  const Case cases[] = {
      {{"backup", "/d"},
       "/api/v1/jobs/b1",
       "b1",
       "y\n",
       1,
       {"Cancel the backup? [y/N] ", "ℹ Backup cancelled"},
       true},
      {{"backup", "/d"},
       "/api/v1/jobs/b1",
       "b1",
       "n\n",
       0,
       {"Cancel the backup? [y/N] ", "ℹ The backup continues in the daemon (job b1).",
        "Follow it with: stashwick jobs wait b1", "Cancel it with: stashwick jobs cancel b1"},
       false},
      {{"restore", "latest", "-t", "/o"},
       "/api/v1/jobs/r1",
       "r1",
       "yes\n",
       1,
       {"Cancel the restore? [y/N] ", "ℹ Restore cancelled"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.answer);
    // Reset so the second poll of this case sends the signal again.
    polls_ = 0;
    cancelled_ = false;
    interruptOnSecondPoll(c.jobPath, c.id);
    // Cancel hits are counted as a difference because the daemon keeps them across cases.
    const size_t cancelsBefore = daemon.hits("POST", c.jobPath + "/cancel");
    // Unlike the test below, this run gives a terminal width and an answer on stdin, the setting
    // under which the command is expected to ask.
    auto r = run(c.args, {.stdinText = c.answer, .env = {{"NO_COLOR", "1"}}, .terminalWidth = 100});
    EXPECT_EQ(r.exitCode, c.wantExit) << describe(r);
    for (const auto& line : c.wantOut) EXPECT_THAT(r.out, HasSubstr(line));
    EXPECT_EQ(daemon.hits("POST", c.jobPath + "/cancel") - cancelsBefore, c.wantCancel ? 1u : 0u);
  }
}

TEST_F(InterruptTest, WithoutATerminalTheJobContinuesAndTheMessageSaysSo) {
  interruptOnSecondPoll("/api/v1/jobs/b1", "b1");
  // The same interrupt with no terminal width and no answer. The command exits 1 and says the job
  // goes on and how to cancel it, and no cancel request is sent.
  auto r = run({"backup", "/d"});
  EXPECT_EQ(r.exitCode, 1) << describe(r);
  EXPECT_THAT(r.err, HasSubstr("interrupted: the backup job b1 continues in the daemon"));
  EXPECT_THAT(r.err, HasSubstr("stashwick jobs cancel b1"));
  EXPECT_EQ(daemon.hits("POST", "/api/v1/jobs/b1/cancel"), 0u);
}

// ---- 4. Maintenance runs on the daemon ---------------------------------------------

class MaintenanceJobTest : public TruthTest {
 protected:
  // Check, forget, prune and unlock each answer their POST with a pending job named m-<op>, which
  // the tests then poll.
  MaintenanceJobTest() {
    daemon.on("GET", "/api/v1/status", Reply::json({{"status", "running"}, {"version", "1.4.2"}}));
    daemon.on("GET", "/api/v1/snapshots",
              Reply::json(json::array({{{"id", "abc"}, {"time", "2024-03-01T10:00:00Z"}}})));
    for (const char* op : {"check", "forget", "prune", "unlock"}) {
      daemon.on("POST", std::string("/api/v1/maintenance/") + op,
                Reply::json(job(std::string("m-") + op, "pending")));
    }
  }
};

TEST_F(MaintenanceJobTest, SuccessLinesOnlyAfterTheDaemonReportsSuccess) {
  struct Case {
    std::vector<std::string> args;
    std::string stdinText;
    std::string op;
    json wantBody;  // null: no body
    std::vector<std::string> wantOut;
  };
  // Check with no flags sends no body, while --read-data-subset and --read-data become members.
  // Forget's keep flags become keep_last and a keep_tags list. Forget --prune, confirmed with "y",
  // posts keep_daily to the prune endpoint. Unlock --force sends remove_all.
  const Case cases[] = {
      {{"check"}, "", "check", nullptr, {"✓ Repository is healthy!", "Check type: structure"}},
      {{"check", "--read-data-subset", "5%"},
       "",
       "check",
       {{"read_data_subset", "5%"}},
       {"✓ Repository is healthy!", "Check type: partial (5%)"}},
      {{"check", "--read-data"}, "", "check", {{"read_data", true}}, {"Check type: full"}},
      {{"forget", "--keep-last", "2", "--keep-tag", "keep"},
       "",
       "forget",
       {{"keep_last", 2}, {"keep_tags", {"keep"}}},
       {"✓ Retention policy applied", "Snapshots removed: 3", "Use --prune"}},
      {{"forget", "--keep-daily", "7", "--prune"},
       "y\n",
       "prune",
       {{"keep_daily", 7}},
       {"✓ Retention policy applied", "✓ Unused data removed"}},
      {{"unlock"}, "", "unlock", nullptr, {"✓ Repository is unlocked"}},
      {{"unlock", "--force"}, "", "unlock", {{"remove_all", true}}, {"✓ Repository is unlocked"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const std::string id = "m-" + c.op;
    // First poll running, second completed with snapshots_removed 3, which becomes the "Snapshots
    // removed: 3" line.
    daemon.onSequence("GET", "/api/v1/jobs/" + id,
                      {Reply::json(job(id, "running")),
                       Reply::json(job(id, "completed", {{"snapshots_removed", 3}}))});
    auto r = run(c.args, {.stdinText = c.stdinText});
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    // Searched in stdout and stderr together.
    for (const auto& line : c.wantOut) EXPECT_THAT(r.out + r.err, HasSubstr(line));
    auto posts = daemon.requestsTo("POST", "/api/v1/maintenance/" + c.op);
    ASSERT_FALSE(posts.empty());
    if (c.wantBody.is_null()) {
      EXPECT_EQ(posts.back().body, "");
    } else {
      EXPECT_EQ(posts.back().json(), c.wantBody);
    }
    // At least two polls: the success lines may appear only after the completed reply, never after
    // the running one.
    EXPECT_GE(daemon.hits("GET", "/api/v1/jobs/" + id), 2u);
  }
}

// A failed check exits 1 and never claims health. Its error carries the job's text after the
// command's own prefix.
TEST_F(MaintenanceJobTest, AFailedJobIsAFailureWithResticsFinding) {
  daemon.on("GET", "/api/v1/jobs/m-check",
            Reply::json(job("m-check", "failed", nullptr, "pack 5f3a: not referenced in index")));
  auto r = run({"check"});
  EXPECT_EQ(r.exitCode, 1) << describe(r);
  EXPECT_THAT(r.out, Not(HasSubstr("healthy")));
  EXPECT_THAT(r.err, HasSubstr("✗ Repository check failed"));
  EXPECT_THAT(r.err, HasSubstr("repository check failed: pack 5f3a: not referenced in index"));
}

TEST_F(MaintenanceJobTest, ADaemonWithoutTheEndpointsIsNotSupported) {
  // Every maintenance endpoint answers 404, the preview included.
  for (const char* op : {"check", "forget", "prune", "unlock", "forget/preview"}) {
    daemon.on("POST", std::string("/api/v1/maintenance/") + op, Reply::error(404, "not found"));
  }
  struct Case {
    std::vector<std::string> args;
    std::string stdinText;
    std::string want;
  };
  // Each message says the feature is unsupported and what did not happen. --prune reports the
  // forget step, and --dry-run uses the preview wording.
  const Case cases[] = {
      {{"check"},
       "",
       "repository check is not supported by the backend daemon; nothing was verified"},
      {{"forget", "--keep-last", "1"},
       "",
       "removing snapshots is not supported by the backend daemon; nothing was removed"},
      {{"forget", "--keep-last", "1", "--prune"},
       "y\n",
       "removing snapshots is not supported by the backend daemon; nothing was removed"},
      {{"forget", "--keep-last", "1", "--dry-run"},
       "",
       "previewing a retention policy is not supported by the backend daemon; nothing was removed"},
      {{"unlock"},
       "",
       "removing locks is not supported by the backend daemon; nothing was changed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto r = run(c.args, {.stdinText = c.stdinText});
    EXPECT_EQ(r.exitCode, 1) << describe(r);
    EXPECT_THAT(r.err, HasSubstr(c.want));
    // No success mark anywhere on stdout.
    EXPECT_THAT(r.out, Not(HasSubstr("✓")));
  }
}

TEST_F(MaintenanceJobTest, ForgetDryRunShowsTheDaemonsPreview) {
  // One snapshot to remove and one to keep; the kept one has two reasons.
  const json preview = {{"remove",
                         {{{"id", "0123456789abcdef"},
                           {"time", "2024-03-01T10:00:00Z"},
                           {"paths", {"/home/u/docs"}}}}},
                        {"keep",
                         {{{"id", "fedcba9876543210"},
                           {"time", "2024-03-02T11:30:00Z"},
                           {"paths", {"/home/u/docs"}},
                           {"reasons", {"last snapshot", "within 24h"}}}}},
                        {"keep_within", "24h"}};
  daemon.on("POST", "/api/v1/maintenance/forget/preview", Reply::json(preview));
  auto r = run({"forget", "--keep-last", "1", "--dry-run"});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  // Ids are cut to 8 characters and times lose T and Z. The keep reasons follow in parentheses,
  // comma-separated.
  EXPECT_THAT(r.out, HasSubstr("Snapshots that would be kept\n"
                               "  fedcba98  2024-03-02 11:30:00  /home/u/docs  (last snapshot, "
                               "within 24h)\n"));
  EXPECT_THAT(r.out, HasSubstr("Snapshots that would be removed\n"
                               "  01234567  2024-03-01 10:00:00  /home/u/docs\n"));
  EXPECT_THAT(r.out, HasSubstr("Snapshots to keep: 1\n  Snapshots to remove: 1"));
  EXPECT_THAT(r.out, Not(HasSubstr("simulated")));
  // The dry-run flags go to the preview endpoint as keep_last, and the real forget endpoint is
  // never called.
  EXPECT_EQ(lastBody("POST", "/api/v1/maintenance/forget/preview"), json({{"keep_last", 1}}));
  EXPECT_EQ(daemon.hits("POST", "/api/v1/maintenance/forget"), 0u);

  // --json prints the daemon's preview as it came.
  auto doc = run({"--json", "forget", "--keep-last", "1", "-n"});
  EXPECT_EQ(doc.exitCode, 0) << describe(doc);
  // Parsing starts at the first '{', skipping any text printed before the document.
  EXPECT_EQ(json::parse(doc.out.substr(doc.out.find('{'))), preview) << doc.out;

  // A reply without the list of removals is no preview.
  daemon.on("POST", "/api/v1/maintenance/forget/preview", Reply::json({{"ok", true}}));
  auto odd = run({"forget", "--keep-last", "1", "--dry-run"});
  EXPECT_EQ(odd.exitCode, 1) << describe(odd);
  EXPECT_THAT(odd.err, HasSubstr("the reply lists no snapshots to remove"));
  EXPECT_THAT(odd.out, Not(HasSubstr("Dry run")));
}

// The job error already starts with "repository check failed". The command must print it once, not
// wrap it in the same words again.
TEST_F(MaintenanceJobTest, TheCheckFailureIsSaidOnce) {
  daemon.on("GET", "/api/v1/jobs/m-check",
            Reply::json(job("m-check", "failed", nullptr,
                            "repository check failed: the repository is damaged: pack 5f3a")));
  auto r = run({"check"});
  EXPECT_EQ(r.exitCode, 1) << describe(r);
  EXPECT_THAT(r.err, HasSubstr("✗ repository check failed: the repository is damaged: pack 5f3a"));
  EXPECT_THAT(r.err, Not(HasSubstr("failed: repository check failed")));
}

TEST_F(MaintenanceJobTest, AnUnreadableDataSubsetIsRefusedBeforeTheDaemonIsAsked) {
  // Each refused subset is paired with the part of the message that says why. In 0/5, n is below
  // 1; 150% is over 100; and two values are in neither n/t nor percent form.
  const std::pair<const char*, const char*> cases[] = {
      {"0/5", "1 <= n <= t"},
      {"150%", "at most 100%"},
      {"100MB", "expected n/t"},
      {"lots", "expected n/t"},
  };
  for (const auto& [subset, reason] : cases) {
    SCOPED_TRACE(subset);
    auto r = run({"check", "--read-data-subset", subset});
    EXPECT_EQ(r.exitCode, 1) << describe(r);
    EXPECT_THAT(r.err, HasSubstr(std::string("invalid data subset \"") + subset + "\""));
    EXPECT_THAT(r.err, HasSubstr(reason));
  }
  // None of the refused subsets reached the daemon.
  EXPECT_EQ(daemon.hits("POST", "/api/v1/maintenance/check"), 0u);
  // The full check wins over a subset given beside it.
  daemon.on("GET", "/api/v1/jobs/m-check", Reply::json(job("m-check", "completed")));
  auto both = run({"check", "--read-data", "--read-data-subset", "5%"});
  EXPECT_EQ(both.exitCode, 0) << describe(both);
  // The body holds read_data only; the subset is dropped.
  EXPECT_EQ(lastBody("POST", "/api/v1/maintenance/check"), json({{"read_data", true}}));
}

// ---- 5. pay pays -----------------------------------------------------------------

class PayTest : public TruthTest {
 protected:
  // A 50ms poll interval in every run's environment keeps the --wait tests short. The two routes
  // answer the xmr and ltc methods, each with its own member names.
  PayTest() {
    baseEnv["STASHWICK_PAYMENT_POLL_INTERVAL"] = "50ms";
    daemon.on("POST", "/api/v1/account/payment",
              Reply::json({{"payment_address", "4AdDrEsS"},
                           {"amount_xmr", "0.332889036987"},
                           {"credits_requested", 5},
                           {"expires_at", "2099-01-01T10:30:00Z"}}));
    daemon.on("POST", "/api/v1/account/payment/ltc",
              Reply::json({{"payment_address", "ltc1qaddr"},
                           {"expires_at", "2099-01-01T10:30:00Z"},
                           {"ltc_zar_rate_locked", "1500.00"},
                           {"credit_price_zar", "185.00"},
                           {"expected_amount_ltc", "0.24666667"}}));
  }
};

TEST_F(PayTest, CreatesARealIntentAndShowsIt) {
  struct Case {
    std::vector<std::string> args;
    std::string path;
    json wantBody;
    std::vector<std::string> wantOut;
  };
  // The xmr route takes credits_requested and the ltc route takes credits. Amounts come from
  // amount_xmr and expected_amount_ltc with the unit appended, and the expiry is shown to the
  // minute.
  const Case cases[] = {
      {{"pay", "--credits", "5"},
       "/api/v1/account/payment",
       {{"credits_requested", 5}},
       {"Address: 4AdDrEsS", "Amount: 0.332889036987 XMR", "Expires: 2099-01-01 10:30"}},
      {{"account", "pay", "--credits", "2", "--method", "ltc"},
       "/api/v1/account/payment/ltc",
       {{"credits", 2}},
       {"Address: ltc1qaddr", "Amount: 0.24666667 LTC"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto r = run(c.args);
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    for (const auto& line : c.wantOut) EXPECT_THAT(r.out, HasSubstr(line));
    // The intent must be real, not a placeholder line.
    EXPECT_THAT(r.out, Not(HasSubstr("would be shown")));
    EXPECT_EQ(lastBody("POST", c.path), c.wantBody);
  }
}

TEST_F(PayTest, JsonPrintsTheIntent) {
  auto r = run({"pay", "--credits", "5", "--json"});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(json::parse(r.out)["payment_address"], "4AdDrEsS");
}

TEST_F(PayTest, WaitFollowsTheIntentUntilCredited) {
  // The balance goes 1, 1, then 6. The wait ends when the balance rises 5 credits above the
  // starting 1, and it reports the new balance as 6.00.
  daemon.onSequence(
      "GET", "/api/v1/account",
      {Reply::json({{"credits_remaining", 1}}), Reply::json({{"credits_remaining", 1}}),
       Reply::json({{"credits_remaining", 6}})});
  auto r = run({"pay", "--credits", "5", "--wait"});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_THAT(r.out, HasSubstr("✓ Payment credited: 5 credits added (balance 6.00 credits)"));

  // The ltc wait polls the intent status instead. The underpaid reply is reported with the
  // received and expected amounts, and waiting goes on until credited.
  daemon.onSequence("GET", "/api/v1/account/payment/ltc/status",
                    {Reply::json({{"status", "pending"}}),
                     Reply::json({{"status", "underpaid"},
                                  {"received_amount_ltc", "0.1"},
                                  {"expected_amount_ltc", "0.24666667"}}),
                     Reply::json({{"status", "credited"}})});
  auto ltc = run({"pay", "--credits", "2", "--method", "ltc", "--wait"});
  EXPECT_EQ(ltc.exitCode, 0) << describe(ltc);
  EXPECT_THAT(ltc.out, HasSubstr("Payment underpaid: received 0.1 of 0.24666667 LTC"));
  EXPECT_THAT(ltc.out, HasSubstr("✓ Payment credited: 2 credits added"));
}

// An expiry in the past, with a balance that never rises, ends the wait with exit 1 and an expired
// error.
TEST_F(PayTest, WaitEndsWhenTheIntentExpires) {
  daemon.on("POST", "/api/v1/account/payment",
            Reply::json({{"payment_address", "4AdDrEsS"},
                         {"amount_xmr", "0.1"},
                         {"expires_at", "2001-01-01T00:00:00Z"}}));
  daemon.on("GET", "/api/v1/account", Reply::json({{"credits_remaining", 1}}));
  auto r = run({"pay", "--credits", "1", "--wait"});
  EXPECT_EQ(r.exitCode, 1) << describe(r);
  EXPECT_THAT(r.err, HasSubstr("expired"));
}

TEST_F(PayTest, BadCreditsOrMethodAreRefusedBeforeTheDaemon) {
  // A fractional credit count and an unknown method are both refused; the count below shows no
  // payment POST was made.
  for (auto args : {std::vector<std::string>{"pay", "--credits", "1.5"},
                    std::vector<std::string>{"pay", "--credits", "2", "--method", "btc"}}) {
    auto r = run(args);
    EXPECT_EQ(r.exitCode, 1) << describe(r);
  }
  EXPECT_EQ(daemon.hits("POST", "/api/v1/account/payment"), 0u);
}

// ---- 9. init refuses an existing key output before registering --------------------

TEST_F(TruthTest, InitRefusesAnExistingKeyOutputBeforeRegistering) {
  // The account answers 404 and both connections are up, so only the existing key file can stop
  // init.
  daemon.on("GET", "/api/v1/account", Reply::error(404, "no account"));
  daemon.on("GET", "/api/v1/status/tor", Reply::json({{"connected", true}}));
  daemon.on("GET", "/api/v1/status/server", Reply::json({{"connected", true}}));
  const std::string existing = writeFile("key.pem", "another account's key\n");
  auto r = run({"init", "--key-output", existing, "--yes"});
  EXPECT_EQ(r.exitCode, 1) << describe(r);
  EXPECT_THAT(r.err, HasSubstr("already exists"));
  // The refusal comes before the register request.
  EXPECT_EQ(daemon.hits("POST", "/api/v1/account/register"), 0u);
}

// ---- 19. Simulated features are marked --------------------------------------------

class SimulationTest : public TruthTest {
 protected:
  // Status reply. The simulated form adds the simulation member, which lists the simulated
  // features with a note, and a local repository whose location the warning names.
  json status(bool simulated) {
    json s = {{"status", "running"}, {"version", "1.0"}, {"uptime", "1m"}};
    if (simulated) {
      s["simulation"] = {{"enabled", true},
                         {"simulated", {"tor", "server", "payments", "credentials", "updates"}},
                         {"note", "network features are simulated"}};
      s["repository"] = {{"kind", "local"}, {"location", "/var/lib/stash/repo"}};
    }
    return s;
  }
  // Installs every route the four commands read. Calling it again with the other mode replaces the
  // previous routes.
  void serve(bool simulated) {
    daemon.on("GET", "/api/v1/status", Reply::json(status(simulated)));
    daemon.on("GET", "/api/v1/status/tor",
              Reply::json({{"connected", true}, {"circuit_count", 3}, {"bootstrap_pct", 100}}));
    daemon.on("GET", "/api/v1/status/server", Reply::json({{"connected", true}}));
    daemon.on("GET", "/api/v1/account",
              Reply::json({{"cert_hash", "abc"}, {"credits_remaining", 10}, {"status", "active"}}));
    daemon.on("GET", "/api/v1/mode", Reply::json({{"mode", "advanced"}}));
    daemon.on(
        "GET", "/api/v1/credentials",
        Reply::json({{"has_credentials", true}, {"access_key_id", "AK"}, {"bucket_name", "b"}}));
  }
};

TEST_F(SimulationTest, MarkedOnlyWhenTheDaemonSaysSo) {
  const std::string warning =
      "⚠ Network features are simulated by this daemon: Tor, backup server, payments, storage "
      "credentials, updates. Backups are real, in /var/lib/stash/repo.\n";
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> markedOut;  // each carries " (simulated)" only when simulated
  };
  // Balance 10 appears as "10.00 ($99.90)", that is 10 × $9.99.
  const Case cases[] = {
      {{"status"}, {"Tor Connection", "Server Connection", "10.00 ($99.90)"}},
      {{"account"}, {"Credits"}},
      {{"credentials"}, {"S3 Credentials"}},
      {{"pay", "--credits", "1"}, {"Payment", "Payment Details"}},
  };
  // Payment intent shared by both modes, since serve() does not install it.
  daemon.on("POST", "/api/v1/account/payment",
            Reply::json({{"payment_address", "4A"},
                         {"amount_xmr", "0.1"},
                         {"expires_at", "2099-01-01T10:30:00Z"}}));
  for (bool simulated : {true, false}) {
    serve(simulated);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.args[0] + (simulated ? " simulated" : " real"));
      auto r = run(c.args);
      EXPECT_EQ(r.exitCode, 0) << describe(r);
      for (const auto& text : c.markedOut) {
        // In simulated mode each text is followed by " (simulated)". In real mode the text appears
        // and the word simulated appears nowhere on stdout.
        if (simulated) {
          EXPECT_THAT(r.out, HasSubstr(text + " (simulated)"));
        } else {
          EXPECT_THAT(r.out, HasSubstr(text));
          EXPECT_THAT(r.out, Not(HasSubstr("simulated")));
        }
      }
      // The stderr warning is checked for status only; it names the simulated features and where
      // backups are kept.
      if (c.args[0] == "status") {
        if (simulated) {
          EXPECT_EQ(r.err, warning);
        } else {
          EXPECT_EQ(r.err, "");
        }
      }
    }
  }
}

// --json passes the daemon's simulation member under backend unchanged, and leaves it out when the
// daemon sends none.
TEST_F(SimulationTest, JsonPassesTheMemberThroughUnchanged) {
  serve(true);
  auto r = run({"status", "--json"});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  json doc = json::parse(r.out);
  EXPECT_EQ(doc["backend"]["simulation"], status(true)["simulation"]);
  serve(false);
  auto plain = run({"status", "--json"});
  EXPECT_FALSE(json::parse(plain.out)["backend"].contains("simulation"));
}

}  // namespace
}  // namespace stashwick::e2e
