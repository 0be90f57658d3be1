/*
 * Supplies the `completion` command, which writes a shell's completion script for the whole
 * command tree. It also supplies the candidate lists that the hidden completion callback offers
 * for snapshot and job arguments. Those lists ask the daemon under a short timeout and return
 * "id\tdescription" lines, dropping any id a shell cannot take as one word. A failed call offers
 * nothing. addCompleteCommand walks the tree by name, so it only attaches to commands already
 * registered.
 */
#include "cli/commands/completion.h"

#include <algorithm>
#include <string>
#include <vector>

#include "api/records.h"
#include "base/text.h"
#include "cli/commands/commands.h"
#include "cli/commands/snapshot_browse.h"
#include "client/client.h"
#include "cmdline/completion.h"

namespace stashwick::cli {

namespace {

constexpr std::string_view kCompletionLong =
    "Generate shell completion scripts for stashwick.\n"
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
    "  $ stashwick completion bash > $(brew --prefix)/etc/bash_completion.d/stashwick\n"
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
    "  # and source this file from your PowerShell profile.\n";

// An identifier is offered only when a shell can take it as one word.
bool completableWord(std::string_view word) {
  // Rejects the empty word, space, every control byte below it and DEL, so "a b" fails on its
  // space. Bytes at 0x80 and above pass because of the unsigned cast.
  return !word.empty() && std::none_of(word.begin(), word.end(), [](char c) {
    return static_cast<unsigned char>(c) <= ' ' || c == 0x7f;
  });
}

// The description after the tab; control characters would break the candidate line.
std::string describe(std::string_view text) {
  std::string description;
  // The text goes through toValidUtf8 first. Then each control byte or DEL becomes a space, so a
  // tab or newline in a hostname or path cannot split the tab-separated candidate line.
  for (char c : toValidUtf8(text)) {
    description += static_cast<unsigned char>(c) < ' ' || c == 0x7f ? ' ' : c;
  }
  return description;
}

// Each candidate source checks this before touching cli.client(), so completion outside a run
// yields an empty list instead of a call.
bool daemonAvailable(CLI& cli) {
  // Outside a run (before setup) there is no client to ask.
  return !cli.backendURL().empty();
}

std::vector<std::string> snapshotCandidates(CLI& cli, const cmdline::Args& given) {
  if (!daemonAvailable(cli)) return {};
  // A completion answers while the user waits at the prompt, so the listing gets its own short
  // kCompletionTimeout; on any error nothing is offered.
  Context ctx = Context::withTimeout(kCompletionTimeout);
  auto snapshots = cli.client().ListSnapshots(ctx);
  if (!snapshots) return {};
  std::vector<std::string> candidates;
  for (const api::SnapshotResponse& snapshot : *snapshots) {
    if (!completableWord(snapshot.id)) continue;
    // Ids already on the command line are skipped, so after `snapshots diff A` pressing tab does
    // not offer A again.
    if (std::find(given.begin(), given.end(), snapshot.id) != given.end()) continue;
    // A candidate reads as the id, a tab, then date-time, hostname and the comma-joined paths.
    std::string description = snapshot.time.formatDateTime() + " " + snapshot.hostname;
    if (!snapshot.paths.empty()) description += " " + join(snapshot.paths, ", ");
    candidates.push_back(snapshot.id + "\t" + describe(description));
  }
  return candidates;
}

bool finished(std::string_view status) {
  return status == "completed" || status == "failed" || status == "cancelled";
}

}  // namespace

cmdline::CompletionFunc snapshotIDCompletion(CLI& cli) {
  return [&cli](cmdline::Command&, const cmdline::Args& given, std::string_view) {
    return snapshotCandidates(cli, given);
  };
}

cmdline::CompletionFunc restoreSnapshotCompletion(CLI& cli) {
  return [&cli](cmdline::Command&, const cmdline::Args& given,
                std::string_view) -> std::vector<std::string> {
    // Only the first argument is a snapshot, so nothing is offered once one is given. "latest"
    // comes first and is offered even when the daemon cannot be reached.
    if (!given.empty()) return {};
    std::vector<std::string> candidates = {"latest\tThe most recent snapshot"};
    std::vector<std::string> ids = snapshotCandidates(cli, given);
    candidates.insert(candidates.end(), ids.begin(), ids.end());
    return candidates;
  };
}

cmdline::CompletionFunc jobIDCompletion(CLI& cli, bool unfinishedOnly) {
  return [&cli, unfinishedOnly](cmdline::Command&, const cmdline::Args&,
                                std::string_view) -> std::vector<std::string> {
    if (!daemonAvailable(cli)) return {};
    Context ctx = Context::withTimeout(kCompletionTimeout);
    auto jobs = cli.client().ListJobs(ctx);
    if (!jobs) return {};
    std::vector<std::string> candidates;
    for (const api::JobResponse& job : *jobs) {
      // With unfinishedOnly, jobs in completed, failed or cancelled state are dropped, which
      // leaves cancel and wait only jobs that can still change.
      if (!completableWord(job.id) || (unfinishedOnly && finished(job.status))) continue;
      std::string description =
          job.type + " " + job.status + " " + std::to_string(job.progress) + "%";
      candidates.push_back(job.id + "\t" + describe(description));
    }
    return candidates;
  };
}

std::unique_ptr<cmdline::Command> newCompletionCommand() {
  auto cmd = std::make_unique<cmdline::Command>("completion [bash|zsh|fish|powershell]",
                                                "Generate shell completion scripts",
                                                std::string(kCompletionLong));
  cmd->setDisableFlagsInUseLine();
  // The rule admits exactly one of these four names, so args[0] exists and the final else below
  // can only be powershell.
  cmd->setArgs(cmdline::ArgRule::exactly(1).oneOf({"bash", "zsh", "fish", "powershell"}));
  cmd->setAction([](cmdline::Command& self, const cmdline::Args& args) -> Status {
    cmdline::Command& root = self.root();
    std::ostream& out = self.out();
    const std::string& shell = args[0];
    if (shell == "bash") {
      cmdline::generateBashCompletion(root, out);
    } else if (shell == "zsh") {
      cmdline::generateZshCompletion(root, out);
    } else if (shell == "fish") {
      cmdline::generateFishCompletion(root, out);
    } else {
      cmdline::generatePowerShellCompletion(root, out);
    }
    // The script goes to the command's stream, which is flushed here so the whole script is out
    // before the action returns.
    out.flush();
    return {};
  });
  return cmd;
}

void addCompletionCommand(CLI&, cmdline::Command& root) { root.addCommand(newCompletionCommand()); }

void addCompleteCommand(CLI& cli, cmdline::Command& root) {
  // The callback is added first; the attachments below need the other commands already in the
  // tree, which is why this registration comes last.
  root.addCommand(cmdline::newCompleteCommand());

  auto attach = [&root](std::initializer_list<std::string_view> path,
                        cmdline::CompletionFunc function) {
    cmdline::Command* cmd = &root;
    for (std::string_view name : path) {
      cmd = cmd->findCommand(name);
      // A path that names no registered command is skipped silently rather than failing
      // registration.
      if (cmd == nullptr) return;
    }
    // A completion function the command set for itself is kept; this one only fills the gap.
    if (!cmd->validArgsFunction()) cmd->setValidArgsFunction(std::move(function));
  };
  attach({"snapshots", "show"}, snapshotIDCompletion(cli));
  attach({"snapshots", "diff"}, snapshotIDCompletion(cli));
  attach({"snapshots", "ls"}, snapshotPathCompletion(cli, 1));
  attach({"restore"}, snapshotPathCompletion(cli, -1));
  attach({"jobs", "show"}, jobIDCompletion(cli, false));
  attach({"jobs", "cancel"}, jobIDCompletion(cli, true));
  attach({"jobs", "wait"}, jobIDCompletion(cli, true));
}

}  // namespace stashwick::cli
