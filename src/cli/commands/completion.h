// `stashwick completion <shell>`: completion scripts for bash, zsh, fish and PowerShell,
// and the hidden command those scripts call back into.
#pragma once

#include <chrono>
#include <memory>

#include "cli/cli.h"
#include "cmdline/command.h"

namespace stashwick::cli {

// How long completion waits for the daemon before offering nothing.
inline constexpr std::chrono::seconds kCompletionTimeout{2};

std::unique_ptr<cmdline::Command> newCompletionCommand();

// Positional-argument completion with identifiers from a running daemon, for
// setValidArgsFunction. When the daemon is down or slow (kCompletionTimeout), they offer
// nothing. Candidates carry a short description ("<id>\t2024-03-05 14:07:00 host /docs").
//
// Snapshot identifiers for every argument, leaving out those already given
// (`snapshots show`, `snapshots diff`).
cmdline::CompletionFunc snapshotIDCompletion(CLI& cli);
// Snapshot identifiers and "latest", for the first argument only; the rest are paths
// inside the snapshot (`restore`).
cmdline::CompletionFunc restoreSnapshotCompletion(CLI& cli);
// Job identifiers; with `unfinishedOnly`, jobs that have not ended yet (`jobs cancel`,
// `jobs wait`).
cmdline::CompletionFunc jobIDCompletion(CLI& cli, bool unfinishedOnly);

// Adds the hidden completion callback to the root, and identifier completion to the
// snapshot, restore and job commands that do not bring their own. Call it after every
// other command is registered.
void addCompleteCommand(CLI& cli, cmdline::Command& root);

}  // namespace stashwick::cli
