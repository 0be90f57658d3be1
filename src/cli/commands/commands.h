// The command tree under the root, one file per command group.
//
// Adding a command group `foo`:
//   1. Write commands/foo.cc (CMake picks up every commands/*.cc). Its options, its
//      work and its builder stay inside the file (an anonymous namespace); only the
//      registration function below is seen elsewhere. Its tests run the built program
//      (tests/e2e).
//
//        namespace {
//
//        struct FooOptions {           // flag values and the run's services
//          CLI& cli;
//          bool yes = false;
//          std::vector<std::string> args;
//        };
//
//        Status runFoo(FooOptions& opts) {      // the work; returns an error or nothing
//          auto& out = opts.cli.renderer();
//          if (auto ok = opts.cli.requireBackend(BackendHint::kShort); !ok) return ok;
//          Context ctx = opts.cli.GetContext();
//          ...
//        }
//
//        // Builds the command and binds its flags.
//        std::unique_ptr<cmdline::Command> newFooCommand(CLI& cli) {
//          auto opts = std::make_shared<FooOptions>(FooOptions{cli});
//          auto cmd = std::make_unique<cmdline::Command>("foo", "One-line help", "Long help");
//          cmd->flags().boolVar(&opts->yes, "yes", "y", false, "Skip confirmation");
//          cmd->setAction([opts](cmdline::Command&, const cmdline::Args& args) {
//            opts->args = args;
//            return runFoo(*opts);
//          });
//          return cmd;
//        }
//
//        }  // namespace
//
//        void addFooCommand(CLI& cli, cmdline::Command& root) {
//          root.addCommand(newFooCommand(cli));
//        }
//
//   2. Declare addFooCommand below and call it from addCommands (register.cc) at its
//      place in the registration order. Completion scripts list commands in that order;
//      help screens sort them by name.
//
// A command's action runs after setup, so opts.cli.renderer() and opts.cli.client() are
// ready. Write results through the renderer; blank separator lines and fixed plain lines
// go through opts.cli.printLine(), which flushes so they stay in order with the
// renderer's lines on standard error. A command that needs the daemon starts with
// opts.cli.requireBackend(<the hint its help text calls for>).
#pragma once

#include <functional>
#include <memory>

#include "cli/cli.h"
#include "cmdline/command.h"

namespace stashwick::cli {

// Registers every command group under the root, in order.
void addCommands(CLI& cli, cmdline::Command& root);

// One per top-level command, in registration order.
void addInitCommand(CLI& cli, cmdline::Command& root);            // account_init.cc
void addRestoreAccountCommand(CLI& cli, cmdline::Command& root);  // account_init.cc
void addExportKeyCommand(CLI& cli, cmdline::Command& root);       // account_init.cc
void addBackupCommand(CLI& cli, cmdline::Command& root);          // backup.cc
void addRestoreCommand(CLI& cli, cmdline::Command& root);         // restore.cc
void addSnapshotsCommand(CLI& cli, cmdline::Command& root);       // snapshots.cc
void addForgetCommand(CLI& cli, cmdline::Command& root);          // maintenance.cc
void addCheckCommand(CLI& cli, cmdline::Command& root);           // maintenance.cc
void addStatusCommand(CLI& cli, cmdline::Command& root);          // status.cc
void addAccountCommand(CLI& cli, cmdline::Command& root);         // account.cc
void addUnlockCommand(CLI& cli, cmdline::Command& root);          // maintenance.cc
void addJobsCommand(CLI& cli, cmdline::Command& root);            // jobs.cc
void addConfigCommand(CLI& cli, cmdline::Command& root);          // config.cc
void addRepositoryCommand(CLI& cli, cmdline::Command& root);      // repository.cc
void addCredentialsCommand(CLI& cli, cmdline::Command& root);     // credentials.cc
void addDaemonCommand(CLI& cli, cmdline::Command& root);          // daemon.cc
void addServiceCommand(CLI& cli, cmdline::Command& root);         // service.cc
void addCompletionCommand(CLI& cli, cmdline::Command& root);      // completion.cc
void addSelfUpdateCommand(CLI& cli, cmdline::Command& root);      // self_update.cc
void addPathsCommand(CLI& cli, cmdline::Command& root);           // paths_mode.cc
void addModeCommand(CLI& cli, cmdline::Command& root);            // paths_mode.cc
void addPayCommand(CLI& cli, cmdline::Command& root);             // account.cc
// The hidden callback of the completion scripts; registered last, as it looks the other
// commands up.
void addCompleteCommand(CLI& cli, cmdline::Command& root);  // completion.cc

}  // namespace stashwick::cli
