/*
 * Attaches every top-level stashwick command to the root command, one add function per command, in
 * a fixed sequence.
 */
#include "cli/commands/commands.h"

namespace stashwick::cli {

// The registration order below is the order of the completion candidates.
void addCommands(CLI& cli, cmdline::Command& root) {
  addInitCommand(cli, root);
  addRestoreAccountCommand(cli, root);
  addExportKeyCommand(cli, root);
  addBackupCommand(cli, root);
  addRestoreCommand(cli, root);
  addSnapshotsCommand(cli, root);
  addForgetCommand(cli, root);
  addCheckCommand(cli, root);
  addStatusCommand(cli, root);
  addAccountCommand(cli, root);
  addUnlockCommand(cli, root);
  addJobsCommand(cli, root);
  addConfigCommand(cli, root);
  addRepositoryCommand(cli, root);
  addCredentialsCommand(cli, root);
  addDaemonCommand(cli, root);
  addServiceCommand(cli, root);
  addCompletionCommand(cli, root);
  addSelfUpdateCommand(cli, root);
  addPathsCommand(cli, root);
  addModeCommand(cli, root);
  addPayCommand(cli, root);
  addCompleteCommand(cli, root);
}

}  // namespace stashwick::cli
