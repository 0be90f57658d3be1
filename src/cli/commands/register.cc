#include "cli/commands/commands.h"

namespace stashwick::cli {

// The registration order below is the order of the completion candidates.
// Each group goes in at its place; the commented lines mark where the groups
// still to come belong.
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
  // addAccountCommand(cli, root);         account.cc
  addUnlockCommand(cli, root);
  addJobsCommand(cli, root);
  // addConfigCommand(cli, root);          config.cc
  // addCredentialsCommand(cli, root);     credentials.cc
  addDaemonCommand(cli, root);
  addServiceCommand(cli, root);
  // addCompletionCommand(cli, root);      completion.cc
  // addSelfUpdateCommand(cli, root);      self_update.cc
  addPathsCommand(cli, root);
  addModeCommand(cli, root);
  // addPayCommand(cli, root);             account.cc
}

}  // namespace stashwick::cli
