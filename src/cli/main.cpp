// stashwick: the command-line front-end of the backup daemon.
#include "cli/cli.h"

int main(int argc, char** argv) {
  auto cli = stashwick::cli::CLI::New(stashwick::cli::Invocation::fromProcess(argc, argv));
  return cli->Execute();
}
