// stashwick: the command-line front-end of the backup daemon.
#include <unistd.h>

#include <cstring>
#include <string>

#include "cli/cli.h"

int main(int argc, char** argv) {
  // `--version` alone (as shell prompts and scripts ask it) is answered before
  // the command tree, the configuration or the terminal are set up: it needs
  // none of them, and building them is most of what such a run would cost.
  if (argc == 2 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-v") == 0)) {
    const std::string banner = stashwick::cli::versionBanner() + "\n";
    const ssize_t written = ::write(STDOUT_FILENO, banner.data(), banner.size());
    (void)written;  // as in every other run, an unwritable output is not an error of ours
    return 0;
  }
  auto cli = stashwick::cli::CLI::New(stashwick::cli::Invocation::fromProcess(argc, argv));
  return cli->Execute();
}
