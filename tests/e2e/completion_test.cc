// The whole command tree as help and completion show it, the `completion` command, and
// identifiers offered from a running daemon. Real shells load the scripts in
// tests/suites/completion.sh.
#include <gmock/gmock.h>

#include "base/text.h"
#include "harness/cli_test.h"

namespace stashwick::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::IsSupersetOf;
using ::testing::StartsWith;

// Fixture for driving the hidden completion callback directly, so each test checks exactly what
// the shell scripts would receive from the binary.
class CompletionTest : public CliTest {
 protected:
  // Runs the completion callback the scripts use and returns its candidate lines, without
  // the closing directive line. The callback takes no flags of its own, so the daemon is
  // named through the environment.
  std::vector<std::string> complete(std::vector<std::string> words,
                                    std::optional<std::string> backend = std::nullopt) {
    // The first argument is the hidden callback command; the remaining words follow as the shell
    // would pass them, and the last word is the one being completed, so an empty string asks for
    // every candidate at a fresh position.
    words.insert(words.begin(), "__complete");
    // An empty backendUrl leaves the daemon named only by STASHWICK_BACKEND_URL; passing a backend
    // replaces the fixture daemon, which is how later tests aim completion at a closed port or a
    // server that never answers.
    auto r = run(words, {.env = {{"STASHWICK_BACKEND_URL", backend.value_or(daemon.url())}},
                         .backendUrl = ""});
    // Completion has to exit 0 with an empty stderr even when it offers nothing or the daemon
    // fails, because anything printed to stderr or a failing exit would show up in the user's
    // shell.
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_EQ(r.err, "");
    // The output ends with a newline, so the split ends with an empty element: "a\tx\nb\n:4\n"
    // becomes {"a\tx", "b", ":4", ""}, which puts the directive second from last.
    std::vector<std::string> lines = split(r.out, "\n");
    EXPECT_GE(lines.size(), 2u) << r.out;
    // Without this guard, a short output would make lines.size() - 2 wrap around as an unsigned
    // value and index far out of range; returning an empty list lets the caller's comparison
    // report the failure instead.
    if (lines.size() < 2) return {};
    EXPECT_THAT(lines[lines.size() - 2], StartsWith(":")) << r.out;
    // Dropping the directive and the trailing empty element leaves only the candidates, so
    // {"a\tx", "b", ":4", ""} becomes {"a\tx", "b"}; an empty result here means the callback
    // offered nothing.
    lines.resize(lines.size() - 2);
    return lines;
  }
};

// The block is matched from its header through "Flags:", so adding, removing, renaming or
// reordering a top-level command breaks it. Names are padded to the width of restore-account, the
// longest name, plus one space.
TEST_F(CompletionTest, HelpListsTheWholeTree) {
  auto r = run({"help"});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_THAT(r.out, HasSubstr("Available Commands:\n"
                               "  account         Manage account\n"
                               "  backup          Create a new backup snapshot\n"
                               "  check           Verify repository integrity\n"
                               "  completion      Generate shell completion scripts\n"
                               "  config          View and edit configuration\n"
                               "  credentials     Manage S3 credentials (rotate)\n"
                               "  daemon          Control the backend daemon\n"
                               "  export-key      Export backup key file\n"
                               "  forget          Remove old snapshots\n"
                               "  help            Help about any command\n"
                               "  init            Initialize a new backup account\n"
                               "  jobs            Manage background jobs\n"
                               "  mode            View or change operating mode\n"
                               "  paths           Manage backup paths\n"
                               "  pay             Add credits to your account\n"
                               "  repository      Show or set where backups are kept\n"
                               "  restore         Restore files from a snapshot\n"
                               "  restore-account Restore account from backup key file\n"
                               "  self-update     Update the Quillmoor CLI to the latest signed "
                               "release\n"
                               "  service         Manage the backend system service\n"
                               "  snapshots       List and manage snapshots\n"
                               "  status          Show backend and account status\n"
                               "  unlock          Remove stale repository locks\n"
                               "\n"
                               "Flags:\n"));
}

// Each candidate is a subcommand name, a tab, then its short description. EXPECT_EQ checks both
// the exact set and the alphabetical order, so an extra or missing subcommand fails.
TEST_F(CompletionTest, SubCommandsOfEveryGroup) {
  struct Case {
    std::string group;
    std::vector<std::string> candidates;
  };
  for (const Case& c : std::vector<Case>{
           {"snapshots",
            {"diff\tShow differences between snapshots", "ls\tList the files in a snapshot folder",
             "show\tShow details of a specific snapshot"}},
           {"account", {"pay\tCreate payment to add credits", "payments\tShow payment history"}},
           {"jobs",
            {"cancel\tCancel a running job", "show\tShow job details",
             "wait\tWait for job to complete"}},
           {"config",
            {"edit\tOpen config file in editor", "set\tSet a configuration value",
             "show\tShow current configuration"}},
           {"credentials",
            {"rotate\tRotate S3 secret access key", "show\tShow current S3 credential info"}},
           {"daemon",
            {"logs\tShow daemon logs", "restart\tRestart the backend daemon",
             "start\tStart the backend daemon", "status\tShow daemon status",
             "stop\tStop the backend daemon"}},
           {"service",
            {"install\tInstall the backend as a system service",
             "restart\tRestart the backend service", "start\tStart the backend service",
             "status\tShow backend service status", "stop\tStop the backend service",
             "uninstall\tRemove the backend system service"}},
           {"paths", {"add\tAdd a backup path", "remove\tRemove a backup path"}},
           {"repository",
            {"set\tSet where backups are kept", "show\tShow the repository location"}},
           {"mode", {"advanced\tSwitch to advanced mode", "simple\tSwitch to simple mode"}},
       }) {
    // The empty word after the group asks for every subcommand of that group, not for ones
    // matching a prefix.
    EXPECT_EQ(complete({c.group, ""}), c.candidates) << c.group;
  }
}

// A lone "-" as the word being completed asks for flags. Only names are compared, and IsSupersetOf
// ignores order and extras, so changing a flag's description or adding a flag does not fail this
// test; removing or renaming one does.
TEST_F(CompletionTest, LocalFlagsOfEveryCommand) {
  struct Case {
    std::vector<std::string> path;
    std::vector<std::string> flags;
  };
  for (const Case& c : std::vector<Case>{
           {{"init"}, {"--key-output", "--config-dir", "--yes", "-y"}},
           {{"restore-account"}, {"--key-file", "--config-dir", "--force"}},
           {{"export-key"}, {"--output", "-o", "--format"}},
           {{"backup"},
            {"--exclude", "-e", "--exclude-file", "--exclude-caches", "--one-file-system", "--tag",
             "-t", "--dry-run", "-n", "--stdin", "--stdin-filename"}},
           {{"restore"},
            {"--target", "-t", "--include", "-i", "--exclude", "-e", "--verify", "--overwrite",
             "--no-ownership", "--no-permissions"}},
           {{"snapshots"}, {"--tag", "--path", "--host", "--latest", "--group-by"}},
           {{"forget"},
            {"--keep-last", "--keep-daily", "--keep-weekly", "--keep-monthly", "--keep-yearly",
             "--keep-tag", "--prune", "--dry-run", "-n", "--compact"}},
           {{"check"}, {"--read-data", "--read-data-subset"}},
           {{"account", "pay"}, {"--credits"}},
           {{"unlock"}, {"--force"}},
           {{"credentials", "rotate"}, {"--yes", "-y"}},
           {{"daemon", "start"}, {"--foreground"}},
           {{"daemon", "logs"}, {"--follow", "-f"}},
           {{"service", "install"}, {"--system"}},
           {{"self-update"}, {"--check", "--include-daemon", "--status", "--auto"}},
           {{"mode", "advanced"}, {"--yes"}},
           {{"pay"}, {"--credits"}},
           {{"repository", "set"},
            {"--user", "-u", "--password-file", "--cacert", "--no-cacert", "--no-create"}},
       }) {
    std::vector<std::string> words = c.path;
    words.push_back("-");
    std::vector<std::string> names;
    for (const std::string& line : complete(words))
      names.push_back(line.substr(0, line.find('\t')));
    std::vector<std::string> expected = c.flags;
    // These inherited flags are expected under every path listed above, subcommands included.
    expected.insert(expected.end(), {"--help", "-h", "--json", "--backend-url", "--timeout"});
    EXPECT_THAT(names, IsSupersetOf(expected)) << join(c.path, " ");
  }
}

// Remote repository kinds complete by their prefix; anything else is left to file completion.
TEST_F(CompletionTest, RepositoryLocationKinds) {
  // "rest" is a prefix of both REST kinds, so both come back, with HTTPS first; "sf" narrows to
  // the single SFTP kind.
  EXPECT_EQ(complete({"repository", "set", "rest"}),
            (std::vector<std::string>{"rest:https://\tREST server over HTTPS",
                                      "rest:http://\tREST server"}));
  EXPECT_EQ(complete({"repository", "set", "sf"}), std::vector<std::string>{"sftp:\tSFTP server"});
  // An ordinary path matches no remote kind, so the callback offers no candidates of its own.
  EXPECT_EQ(complete({"repository", "set", "/srv"}), std::vector<std::string>{});
}

// Shells come in the fixed order bash, zsh, fish, powershell rather than alphabetically. Once a
// shell is given nothing more is offered, because the command takes exactly one argument.
TEST_F(CompletionTest, ShellNames) {
  EXPECT_EQ(complete({"completion", ""}),
            (std::vector<std::string>{"bash", "zsh", "fish", "powershell"}));
  EXPECT_EQ(complete({"completion", "f"}), std::vector<std::string>{"fish"});
  EXPECT_EQ(complete({"completion", "zsh", ""}), std::vector<std::string>{});
}

// Each generated script must begin with its shell's marker line and call back into the binary
// through the hidden callback; the failure cases show that shell names are case-sensitive and that
// arity errors exit 1 with an exact message on stderr and nothing on stdout.
TEST_F(CompletionTest, CompletionCommand) {
  struct Case {
    std::string shell;
    std::string firstLine;
  };
  for (const Case& c :
       std::vector<Case>{{"bash", "# bash completion for stashwick\n"},
                         {"zsh", "#compdef stashwick\n"},
                         {"fish", "# fish completion for stashwick\n"},
                         {"powershell", "# PowerShell completion for stashwick\n"}}) {
    auto r = run({"completion", c.shell});
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_THAT(r.out, StartsWith(c.firstLine));
    // The script gets its candidates at run time by calling the binary's completion callback, so a
    // script that lacks the callback name could not offer any candidates.
    EXPECT_THAT(r.out, HasSubstr("__complete"));
    EXPECT_EQ(r.err, "");
  }

  struct Failure {
    std::vector<std::string> args;
    std::string err;
  };
  for (const Failure& f : std::vector<Failure>{
           {{"completion"}, "Error: accepts 1 arg(s), received 0\n"},
           {{"completion", "tcsh"},
            "Error: invalid argument \"tcsh\" for \"stashwick completion\"\n"},
           {{"completion", "Bash"},
            "Error: invalid argument \"Bash\" for \"stashwick completion\"\n"},
           {{"completion", "bash", "zsh"}, "Error: accepts 1 arg(s), received 2\n"},
       }) {
    auto r = run(f.args);
    EXPECT_EQ(r.exitCode, 1) << join(f.args, " ");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, f.err);
  }
}

// Only the start of the help is pinned, so any text after the flags section can change without
// breaking this test.
TEST_F(CompletionTest, CompletionHelp) {
  auto r = run({"completion", "--help"});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_THAT(
      r.out,
      StartsWith("Generate shell completion scripts for stashwick.\n"
                 "\n"
                 "To load completions:\n"
                 "\n"
                 "Bash:\n"
                 "  $ source <(stashwick completion bash)\n"
                 "\n"
                 "  # To load completions for each session, execute once:\n"
                 "  # Linux:\n"
                 "  $ stashwick completion bash > /etc/bash_completion.d/stashwick\n"
                 "\n"
                 "  # macOS:\n"
                 "  $ stashwick completion bash > $(brew --prefix)/etc/bash_completion.d/"
                 "stashwick\n"
                 "\n"
                 "Zsh:\n"
                 "  $ source <(stashwick completion zsh)\n"
                 "\n"
                 "  # To load completions for each session, execute once:\n"
                 "  $ stashwick completion zsh > \"${fpath[1]}/_stashwick\"\n"
                 "\n"
                 "Fish:\n"
                 "  $ stashwick completion fish | source\n"
                 "\n"
                 "  # To load completions for each session, execute once:\n"
                 "  $ stashwick completion fish > ~/.config/fish/completions/stashwick.fish\n"
                 "\n"
                 "PowerShell:\n"
                 "  PS> stashwick completion powershell | Out-String | Invoke-Expression\n"
                 "\n"
                 "  # To load completions for each session, execute once:\n"
                 "  PS> stashwick completion powershell > stashwick.ps1\n"
                 "  # and source this file from your PowerShell profile.\n"
                 "\n"
                 "Usage:\n"
                 "  stashwick completion [bash|zsh|fish|powershell]\n"
                 "\n"
                 "Flags:\n"
                 "  -h, --help   help for completion\n"));
}

// The canned replies are registered in the constructor, so every test in this fixture starts with
// the same snapshots and jobs. A test that registers the jobs route again expects its own reply to
// be served instead.
class IdentifierCompletionTest : public CompletionTest {
 protected:
  IdentifierCompletionTest() {
    // The third snapshot has an id containing a space and no hostname or paths; the tests expect
    // it never to appear among the candidates.
    daemon.on("GET", "/api/v1/snapshots",
              Reply::json(nlohmann::json::array({
                  {{"id", "a1b2c3d4e5f60718"},
                   {"time", "2024-03-05T14:07:00+01:00"},
                   {"hostname", "laptop"},
                   {"paths", {"/home/u/docs"}},
                   {"size", 10}},
                  {{"id", "ffee0011aabb2233"},
                   {"time", "2024-03-06T09:00:00Z"},
                   {"hostname", "desk\ttop"},
                   {"paths", {"/srv", "/etc"}},
                   {"size", 20}},
                  // Not one shell word: never offered.
                  {{"id", "bad id"}, {"time", "2024-03-06T09:00:00Z"}},
              })));
    // job-wait has no progress field and is still expected to be listed, with 0%; job-done is the
    // only completed job.
    daemon.on(
        "GET", "/api/v1/jobs",
        Reply::json(nlohmann::json::array({
            {{"id", "job-run"}, {"type", "backup"}, {"status", "running"}, {"progress", 45}},
            {{"id", "job-done"}, {"type", "restore"}, {"status", "completed"}, {"progress", 100}},
            {{"id", "job-wait"}, {"type", "backup"}, {"status", "pending"}},
        })));
  }
};

// The description shows the time as written by the daemon, without conversion: 14:07 at +01:00
// stays 14:07, with the offset dropped. The hostname and the paths follow, and multiple paths are
// joined with ", ".
const std::string kFirstSnapshot = "a1b2c3d4e5f60718\t2024-03-05 14:07:00 laptop /home/u/docs";
// The tab inside the hostname "desk\ttop" becomes a space, because a tab would split the candidate
// from its description at the wrong place.
const std::string kSecondSnapshot = "ffee0011aabb2233\t2024-03-06 09:00:00 desk top /srv, /etc";

// Ids are filtered by prefix, and candidates keep the daemon's order. diff leaves out the id
// already given as its first argument, and show stops offering ids after one id.
TEST_F(IdentifierCompletionTest, Snapshots) {
  EXPECT_EQ(complete({"snapshots", "show", ""}),
            (std::vector<std::string>{kFirstSnapshot, kSecondSnapshot}));
  EXPECT_EQ(complete({"snapshots", "show", "ff"}), std::vector<std::string>{kSecondSnapshot});
  // The second snapshot of a diff is never the first one again.
  EXPECT_EQ(complete({"snapshots", "diff", "a1b2c3d4e5f60718", ""}),
            std::vector<std::string>{kSecondSnapshot});
  EXPECT_EQ(complete({"snapshots", "show", "a1b2c3d4e5f60718", ""}), std::vector<std::string>{});

  // "latest" comes before any snapshot id and is offered with the daemon's list, without being
  // matched against it.
  EXPECT_EQ(complete({"restore", ""}), (std::vector<std::string>{"latest\tThe most recent snapshot",
                                                                 kFirstSnapshot, kSecondSnapshot}));
  // After the snapshot come paths inside it: nothing from the daemon.
  EXPECT_EQ(complete({"restore", "latest", ""}), std::vector<std::string>{});
}

// show lists every job, while cancel and wait leave out the completed job, so only jobs that can
// still be cancelled or waited on are offered.
TEST_F(IdentifierCompletionTest, Jobs) {
  EXPECT_EQ(
      complete({"jobs", "show", ""}),
      (std::vector<std::string>{"job-run\tbackup running 45%", "job-done\trestore completed 100%",
                                "job-wait\tbackup pending 0%"}));
  for (const std::string command : {"cancel", "wait"}) {
    EXPECT_EQ(
        complete({"jobs", command, "job-"}),
        (std::vector<std::string>{"job-run\tbackup running 45%", "job-wait\tbackup pending 0%"}))
        << command;
  }
}

TEST_F(IdentifierCompletionTest, NothingWhenTheDaemonIsDownOrSilent) {
  // Nothing listens on the unused port, so the connection is refused. Completion must still exit 0
  // with an empty stderr and no candidates, as the complete helper checks.
  const std::string down = "http://127.0.0.1:" + std::to_string(unusedPort());
  EXPECT_EQ(complete({"snapshots", "show", ""}, down), std::vector<std::string>{});
  EXPECT_EQ(complete({"jobs", "wait", ""}, down), std::vector<std::string>{});

  // A server error must be handled the same way as an unreachable daemon: no candidates and no
  // error text.
  daemon.on("GET", "/api/v1/jobs", Reply::error(500, "boom"));
  EXPECT_EQ(complete({"jobs", "wait", ""}), std::vector<std::string>{});

  // A daemon that accepts and never answers: completion gives up instead of hanging the
  // shell (the run's own limit is far longer than completion's).
  RawServer silent;  // accepts connections, never answers
  // Completion must give up well before the run's own limit, otherwise this call would fail on
  // that limit instead of returning an empty list.
  EXPECT_EQ(complete({"jobs", "cancel", ""}, silent.url()), std::vector<std::string>{});
}

}  // namespace
}  // namespace stashwick::e2e
