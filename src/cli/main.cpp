// stashwick: the command-line front-end of the backup daemon.
#include <unistd.h>

#include <cstring>
#include <string>

#include "cli/cli.h"

namespace {

// `--version` alone (as shell prompts and scripts ask it) needs none of the
// command tree, the configuration or the terminal; building them is most of
// what such a run would cost. Answers it and ends the process when asked.
void answerVersion(int argc, char** argv) {
  if (argc != 2 || argv == nullptr || argv[1] == nullptr) return;
  if (std::strcmp(argv[1], "--version") != 0 && std::strcmp(argv[1], "-v") != 0) return;
  const std::string banner = stashwick::cli::versionBanner() + "\n";
  const ssize_t written = ::write(STDOUT_FILENO, banner.data(), banner.size());
  (void)written;  // as in every other run, an unwritable output is not an error of ours
  ::_exit(0);
}

// Runs before every other constructor (glibc hands constructors the program's
// arguments): the C++ library's stream and locale set-up, which the linked
// libraries' constructors start, is then skipped too. Nothing is buffered yet,
// so ending with _exit loses nothing.
__attribute__((constructor(101))) void answerVersionFirst(int argc, char** argv, char**) {
  answerVersion(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
  answerVersion(argc, argv);  // where constructors are not given the arguments
  auto cli = stashwick::cli::CLI::New(stashwick::cli::Invocation::fromProcess(argc, argv));
  return cli->Execute();
}
