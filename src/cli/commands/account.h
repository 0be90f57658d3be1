// `stashwick account` (with `pay` and `payments`) and the top-level `stashwick pay`: the
// storage account as the daemon reports it, and quotations for buying credits.
#pragma once

#include <functional>
#include <memory>

#include "cli/cli.h"
#include "cmdline/command.h"

namespace stashwick::cli {

// Fixed prices of this release; quotations are worked out locally.
inline constexpr double kCreditPriceUSD = 9.99;
inline constexpr double kXMRRateUSD = 150.05;

struct AccountPayOptions {
  CLI& cli;
  double Credits = 0;
};

struct PayOptions {
  CLI& cli;
  double Credits = 0;
};

Status runAccount(CLI& cli);
Status runAccountPay(AccountPayOptions& opts);
Status runAccountPayments(CLI& cli);
Status runPay(PayOptions& opts);

std::unique_ptr<cmdline::Command> newAccountCommand(
    CLI& cli, std::function<Status(AccountPayOptions&)> runPayment = runAccountPay);
std::unique_ptr<cmdline::Command> newPayCommand(CLI& cli,
                                                std::function<Status(PayOptions&)> run = runPay);

}  // namespace stashwick::cli
