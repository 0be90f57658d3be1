// `stashwick credentials` (`show`, `rotate`): the account's S3 access key and bucket, and
// rotation of its secret key. Advanced mode only; no secret ever reaches the text output.
#pragma once

#include <functional>
#include <memory>

#include "cli/cli.h"
#include "cmdline/command.h"

namespace stashwick::cli {

struct CredentialsRotateOptions {
  CLI& cli;
  bool Yes = false;  // skip the confirmation question
};

Status runCredentialsShow(CLI& cli);
Status runCredentialsRotate(CredentialsRotateOptions& opts);

std::unique_ptr<cmdline::Command> newCredentialsCommand(CLI& cli);
std::unique_ptr<cmdline::Command> newCredentialsRotateCommand(CLI& cli);

}  // namespace stashwick::cli
