// `stashwick check`, `forget` and `unlock` against a fake daemon that lacks the
// maintenance endpoints: whatever would need one ends in an error that says
// nothing was done. Daemons that run the jobs: command_truth_test.cc.
#include <gmock/gmock.h>

#include <optional>
#include <string>
#include <vector>

#include "harness/cli_test.h"
#include "support/backend_down.h"

namespace stashwick::e2e {
namespace {

using ::testing::StartsWith;
using json = nlohmann::ordered_json;

// Printed on stderr, and nothing else there, whenever check reaches a daemon with no check
// endpoint. Its wording denies any result, so the tests require it in place of a pass or fail
// verdict.
const std::string kNoCheck =
    "✗ repository check is not supported by the backend daemon; nothing was verified\n";
// Shared by forget with and without --prune: the same refusal follows whether or not a
// confirmation was asked first.
const std::string kNoRemoval =
    "✗ removing snapshots is not supported by the backend daemon; nothing was removed\n";
// Used for both unlock and unlock --force, so the two runs differ only in their stdout line.
const std::string kNoUnlock =
    "✗ removing locks is not supported by the backend daemon; nothing was changed\n";

// Printed after the keep lines of every policy block in these expectations, even when no keep line
// is shown, as with a negative count.
const std::string kAlsoKept = "  Also kept: every snapshot of the last 24 hours\n";

// Fixture whose daemon answers health and status only; each test adds the endpoints it needs. A
// later on() for the same method and target replaces the earlier reply, as
// ForgetWithoutPruneOrSnapshots relies on.
class MaintenanceTest : public CliTest {
 protected:
  MaintenanceTest() {
    daemon.on("GET", "/api/v1/health", Reply::json({{"status", "ok"}}));
    daemon.on("GET", "/api/v1/status", Reply::json({{"status", "running"}, {"version", "1.4.2"}}));
  }

  // One snapshot is enough for forget to get past "No snapshots to remove" and go on to removal.
  void someSnapshots() {
    daemon.on("GET", "/api/v1/snapshots",
              Reply::json(json::array({{{"id", "abc"}, {"time", "2024-03-01T10:00:00Z"}}})));
  }

  // Request targets in the order the daemon saw them.
  std::vector<std::string> targets() const {
    // Keeps only the target, so requests with different methods to the same path look alike here.
    std::vector<std::string> seen;
    for (const auto& request : daemon.requests()) seen.push_back(request.target);
    return seen;
  }
};

// Five flag sets, each run at two terminal widths, must all print the same header, the kind line
// for their flags and the refusal, with exit code 1.
TEST_F(MaintenanceTest, CheckNamesItsKindAndRefusesToClaimAVerdict) {
  struct Case {
    std::vector<std::string> flags;
    std::string kindLine;
  };
  const Case cases[] = {
      {{}, "ℹ Checking repository structure...\n"},
      {{"--read-data"}, "ℹ Reading and verifying all data blobs (this may take a while)...\n"},
      {{"--read-data-subset", "5%"}, "ℹ Reading and verifying 5% of data blobs...\n"},
      {{"--read-data-subset", "100M"}, "ℹ Reading and verifying 100M of data blobs...\n"},
      // The full check wins over a subset.
      {{"--read-data", "--read-data-subset", "5%"},
       "ℹ Reading and verifying all data blobs (this may take a while)...\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.flags));
    std::vector<std::string> args = {"check", "--no-color"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    // A daemon without the check endpoint: the kind is named, no verdict is claimed.
    for (std::optional<int> width : {std::optional<int>(), std::optional<int>(120)}) {
      // An unset width and a width of 120 must give byte-identical output, so nothing printed here
      // depends on the terminal width.
      auto r = run(args, {.terminalWidth = width});
      EXPECT_EQ(r.exitCode, 1) << describe(r);
      // The generic line comes first, then a blank line, then the line naming the kind chosen by
      // the flags.
      EXPECT_EQ(r.out, "ℹ Checking repository...\n\n" + c.kindLine);
      EXPECT_EQ(r.err, kNoCheck);
    }
  }
  // Only health probes and check requests reach the daemon: check asks for neither status nor
  // snapshots. Each also passes on an empty list, so this rules out other targets without
  // requiring any request.
  EXPECT_THAT(targets(),
              ::testing::Each(::testing::AnyOf("/api/v1/health", "/api/v1/maintenance/check")));
}

// Once the check endpoint exists and answers 503, the error names the start step and carries the
// daemon's status and message instead of the refusal.
TEST_F(MaintenanceTest, CheckStartFailures) {
  daemon.on("POST", "/api/v1/maintenance/check", Reply::error(503, "starting up"));
  auto r = run({"check", "-q"});
  EXPECT_EQ(r.exitCode, 1) << describe(r);
  EXPECT_EQ(r.out, "\n");
  EXPECT_EQ(r.err, "✗ failed to start check: API error 503: starting up\n");

  // --json keeps the exit code and the lone newline but writes nothing to stderr, so a JSON caller
  // sees the failure only through the exit code.
  auto doc = run({"check", "--json"});
  EXPECT_EQ(doc.exitCode, 1) << describe(doc);
  EXPECT_EQ(doc.out, "\n");
  EXPECT_EQ(doc.err, "");
}

// Only a positive keep count satisfies the rule: --keep-tag alone and --keep-last 0 are refused,
// and adding --prune or --dry-run does not change that.
TEST_F(MaintenanceTest, ForgetNeedsAKeepCount) {
  const std::vector<std::vector<std::string>> refused = {
      {"forget"},
      {"forget", "--keep-tag", "important"},
      {"forget", "--keep-last", "0", "--prune", "--dry-run"},
  };
  for (const auto& args : refused) {
    SCOPED_TRACE(::testing::PrintToString(args));
    auto r = run(args);
    EXPECT_EQ(r.exitCode, 1) << describe(r);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "✗ at least one --keep-* flag must be specified\n");
  }
  // Refused before the daemon is contacted at all.
  EXPECT_TRUE(daemon.requests().empty());
}

// The preview endpoint answers with empty lists, so each dry run succeeds and reports zero to keep
// and zero to remove, whatever policy is shown.
TEST_F(MaintenanceTest, ForgetPolicyLines) {
  daemon.on("POST", "/api/v1/maintenance/forget/preview",
            Reply::json({{"remove", json::array()}, {"keep", json::array()}}));
  struct Case {
    std::vector<std::string> flags;
    std::string wantLines;
  };
  // Keep lines appear as last, daily, weekly, monthly, yearly, one per count given.
  const Case cases[] = {
      {{"--keep-last", "5", "--keep-daily", "1", "--keep-weekly", "2", "--keep-monthly", "3",
        "--keep-yearly", "4"},
       "  Keep last: 5\n  Keep daily: 1\n  Keep weekly: 2\n  Keep monthly: 3\n  Keep yearly: 4\n"},
      // A negative count passes the check but is not shown.
      {{"--keep-last", "-1"}, ""},
      {{"--keep-yearly", "-1", "--keep-monthly", "12"}, "  Keep monthly: 12\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.flags));
    // --dry-run makes forget ask the preview endpoint registered above, so no removal is attempted
    // and the exit code is 0.
    std::vector<std::string> args = {"forget", "--dry-run", "-q"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = run(args);
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    // Under --quiet only the key/value and blank lines remain.
    EXPECT_EQ(r.out, "\n" + c.wantLines + kAlsoKept +
                         "\n\n\n  Snapshots to keep: 0\n  Snapshots to remove: 0\n\n");
  }
}

// A snapshot list of JSON null counts as no snapshots: forget ends with an ℹ line and exit 0, even
// with --prune, before any question or removal.
TEST_F(MaintenanceTest, ForgetWithoutPruneOrSnapshots) {
  daemon.on("GET", "/api/v1/snapshots", Reply::text(200, "null", "application/json"));
  auto none = run({"forget", "--keep-last", "3", "--prune"});
  EXPECT_EQ(none.exitCode, 0) << describe(none);
  EXPECT_EQ(none.out, "\nApplying retention policy\n\n  Keep last: 3\n" + kAlsoKept +
                          "\nℹ No snapshots to remove\n");

  // Without --prune there is no confirmation: with one snapshot listed, forget goes straight to
  // removal, which this daemon refuses.
  someSnapshots();
  auto noPrune = run({"forget", "--keep-last", "3"});
  EXPECT_EQ(noPrune.exitCode, 1) << describe(noPrune);
  EXPECT_EQ(noPrune.out, "\nApplying retention policy\n\n  Keep last: 3\n" + kAlsoKept +
                             "\nℹ Removing snapshots...\n");
  EXPECT_EQ(noPrune.err, kNoRemoval);

  // Replaces the successful list from someSnapshots, so this time the failure comes from the
  // listing step.
  daemon.on("GET", "/api/v1/snapshots", Reply::error(500, "repository busy"));
  auto failed = run({"forget", "--keep-last", "3"});
  EXPECT_EQ(failed.exitCode, 1) << describe(failed);
  EXPECT_EQ(failed.err, "✗ failed to list snapshots: API error 500: repository busy\n");
}

// The prompt has no line end and the answer is read from stdin. Only y or yes, in any case and
// with surrounding spaces, counts as consent; empty input, a blank line, n and yep all decline.
TEST_F(MaintenanceTest, ForgetPruneAsksFirst) {
  someSnapshots();
  const std::string asked = "\nApplying retention policy\n\n  Keep last: 5\n" + kAlsoKept +
                            "\nContinue with removing snapshots? [y/N] ";
  struct Case {
    std::string input;
    bool yes;
  };
  const Case cases[] = {
      {"", false},      {"\n", false}, {"n\n", false},
      {"yep\n", false}, {"y\n", true}, {" YES \n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.input));
    // hits counts across every run in the test, so each case compares against its own starting
    // count.
    const size_t before = daemon.hits("POST", "/api/v1/maintenance/prune");
    auto r = run({"forget", "--keep-last", "5", "--prune", "--compact"}, {.stdinText = c.input});
    if (c.yes) {
      // This daemon has no prune endpoint: a yes ends in an error, not a success line.
      EXPECT_EQ(r.exitCode, 1) << describe(r);
      EXPECT_EQ(r.out, asked + "ℹ Removing snapshots...\n");
      EXPECT_EQ(r.err, kNoRemoval);
      // Exactly one prune request is sent on consent, even though no reply is registered for it;
      // the fake still counts it.
      EXPECT_EQ(daemon.hits("POST", "/api/v1/maintenance/prune"), before + 1);
    } else {
      // Declining is not a failure, and nothing is asked of the daemon.
      EXPECT_EQ(r.exitCode, 0) << describe(r);
      EXPECT_EQ(r.out, asked + "ℹ Operation cancelled\n");
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(daemon.hits("POST", "/api/v1/maintenance/prune"), before);
    }
  }
}

// Both forms post to the unlock endpoint and get the refusal. The stdout line is chosen by
// argument count, which here only tells whether --force was given.
TEST_F(MaintenanceTest, UnlockWithAndWithoutForce) {
  for (std::vector<std::string> args :
       {std::vector<std::string>{"unlock"}, {"unlock", "--force"}}) {
    auto r = run(args);
    EXPECT_EQ(r.exitCode, 1) << describe(r);
    EXPECT_EQ(r.out, args.size() == 1 ? "ℹ Checking for stale locks...\n\n"
                                      : "ℹ Removing all locks...\n\n");
    EXPECT_EQ(r.err, kNoUnlock);
  }
  // Two runs, one request each: neither form stops before asking the daemon.
  EXPECT_EQ(daemon.hits("POST", "/api/v1/maintenance/unlock"), 2u);
}

// unusedPort gives a port with nothing listening, so every command, forget with -n included, fails
// with the shared short hint on stdout and the shared errors on stderr.
TEST_F(MaintenanceTest, DaemonDownGivesTheShortHint) {
  const std::string down = "http://127.0.0.1:" + std::to_string(unusedPort());
  const std::vector<std::vector<std::string>> commands = {
      {"check"}, {"forget", "--keep-last", "1"}, {"forget", "--keep-last", "1", "-n"}, {"unlock"}};
  for (const auto& args : commands) {
    SCOPED_TRACE(::testing::PrintToString(args));
    auto r = run(args, {.backendUrl = down});
    EXPECT_EQ(r.exitCode, 1) << describe(r);
    EXPECT_EQ(r.out, testkit::kBackendDownShortHint);
    EXPECT_EQ(r.err, testkit::kBackendDownErrors);
  }
}

// Replaces the healthy reply from the constructor. Each command stops at the health probe with an
// empty stdout, so not even its first ℹ line is printed.
TEST_F(MaintenanceTest, UnhealthyDaemon) {
  daemon.on("GET", "/api/v1/health", Reply::error(500, "internal failure"));
  for (std::vector<std::string> args :
       {std::vector<std::string>{"check"}, {"forget", "--keep-last", "1"}, {"unlock"}}) {
    auto r = run(args);
    EXPECT_EQ(r.exitCode, 1) << describe(r);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "✗ backend error: API error 500: internal failure\n");
  }
}

// Help succeeds with an empty backend URL; StartsWith leaves any text after the listed flags
// unchecked.
TEST_F(MaintenanceTest, HelpShowsTheFlags) {
  auto r = run({"check", "--help"}, {.backendUrl = ""});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_THAT(r.out, StartsWith("Verify the integrity of your backup repository.\n"
                                "\n"
                                "This checks that all data is present and uncorrupted.\n"
                                "Use --read-data to verify the actual data blobs (slower but more "
                                "thorough).\n"
                                "\n"
                                "Usage:\n"
                                "  stashwick check [flags]\n"
                                "\n"
                                "Examples:\n"
                                "  # Quick check (structure only)\n"
                                "  stashwick check\n"
                                "\n"
                                "  # Full check (read all data)\n"
                                "  stashwick check --read-data\n"
                                "\n"
                                "  # Sample check (read 5% of data)\n"
                                "  stashwick check --read-data-subset 5%\n"
                                "\n"
                                "Flags:\n"
                                "  -h, --help                      help for check\n"
                                "      --read-data                 Read and verify all data blobs "
                                "(slower)\n"
                                "      --read-data-subset string   Read n% of data blobs (e.g., "
                                "\"5%\", \"100M\")\n"));
}

}  // namespace
}  // namespace stashwick::e2e
