// `stashwick account` (with `pay` and `payments`) and the top-level `stashwick pay`: the
// storage account as the daemon reports it, and buying credits through the daemon's payment
// intents (the endpoints the desktop's account screen uses).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/duration.h"
#include "cli/cli.h"
#include "cmdline/command.h"

namespace stashwick::cli {

// The price of one credit, in dollars.
inline constexpr double kCreditPriceUSD = 9.99;

// `pay` and `account pay`.
struct PayOptions {
  CLI& cli;
  double Credits = 0;
  std::string Method = "xmr";  // "xmr" (Monero) or "ltc" (Litecoin)
  bool Wait = false;           // follow the intent until credited, expired or Ctrl-C
};
using AccountPayOptions = PayOptions;

// How often --wait asks about the payment; the variable overrides it (a duration
// such as "100ms") for tests.
inline constexpr Nanos kPaymentPollInterval = std::chrono::seconds(2);
inline constexpr std::string_view kPaymentPollIntervalEnv = "STASHWICK_PAYMENT_POLL_INTERVAL";

Status runAccount(CLI& cli);
Status runAccountPay(AccountPayOptions& opts);
Status runAccountPayments(CLI& cli);
Status runPay(PayOptions& opts);

std::unique_ptr<cmdline::Command> newAccountCommand(CLI& cli);
std::unique_ptr<cmdline::Command> newPayCommand(CLI& cli);

}  // namespace stashwick::cli
