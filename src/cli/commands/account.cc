#include "cli/commands/account.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "api/records.h"
#include "cli/commands/commands.h"
#include "client/client.h"
#include "output/renderer.h"

namespace stashwick::cli {

namespace {

constexpr std::string_view kAccountLong =
    "View and manage your Quillmoor account.\n"
    "\n"
    "Includes account information, credits, and payment history.";
constexpr std::string_view kAccountExample =
    "  # Show account info\n"
    "  stashwick account\n"
    "\n"
    "  # Create payment\n"
    "  stashwick account pay --credits 5\n"
    "\n"
    "  # Show payment history\n"
    "  stashwick account payments";
constexpr std::string_view kAccountPayLong =
    "Create a payment intent to add credits to your account.\n"
    "\n"
    "This generates a payment address with a locked exchange rate\n"
    "that's valid for 30 minutes.";
constexpr std::string_view kAccountPayExample =
    "  # Create payment for 5 credits\n"
    "  stashwick account pay --credits 5";
constexpr std::string_view kPayLong =
    "Create a payment to add credits to your account.\n"
    "\n"
    "This generates a Monero payment address with a locked exchange rate\n"
    "that's valid for 30 minutes.\n"
    "\n"
    "Credits are used for:\n"
    "  • Storage: 1 credit/TB/month ($9.99)\n"
    "  • Retrieval: free (up to 2× storage/month)";
constexpr std::string_view kPayExample =
    "  # Add 5 credits ($74.95)\n"
    "  stashwick pay --credits 5\n"
    "\n"
    "  # Add 2 credits ($29.98)\n"
    "  stashwick pay --credits 2";
constexpr std::string_view kCreditsUsage = "Number of credits to purchase (required)";

// Certificate hashes are shown by their first characters only.
constexpr size_t kShownHashLength = 16;

// printf into a string of whatever length the result needs.
std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  return text;
}

Status checkCredits(double credits) {
  // Written so that NaN is refused too.
  if (!(credits > 0)) return fail("credits must be greater than 0");
  return {};
}

void printAccount(CLI& cli, const api::AccountResponse& account) {
  Renderer& r = cli.renderer();
  r.Section("Account Information");
  std::string hash = account.certHash;
  if (hash.size() > kShownHashLength) hash = hash.substr(0, kShownHashLength) + "...";
  r.KeyValue("Certificate Hash", hash);
  r.KeyValue("Status", account.status);
  r.KeyValue("Registered", account.registeredAt.formatDateTime());
  cli.printLine();

  r.Section("Credits");
  r.KeyValue("Balance", formatText("%.2f credits", account.creditsRemaining));
  r.KeyValue("Value",
             formatText("$%.2f (at $9.99/credit)", kCreditPriceUSD * account.creditsRemaining));
  cli.printLine();

  r.Section("Storage Rates");
  r.KeyValue("Storage", "1 credit/TB/month ($9.99)");
  r.KeyValue("Retrieval", "Free (up to 2× storage/month)");
  cli.printLine();

  r.Section("Payment Address");
  r.Info("Send Monero (XMR) to:");
  cli.printLine("  (Payment address would be shown here)");
  cli.printLine();
  r.Info("Use 'stashwick account pay --credits <n>' to create a payment intent.");
}

}  // namespace

Status runAccount(CLI& cli) {
  if (auto ok = cli.requireBackend(BackendHint::kShort); !ok) return ok;
  Context ctx = cli.GetContext();
  auto account = cli.client().Account(ctx);
  Renderer& r = cli.renderer();
  if (!account) {
    r.Error("No account configured");
    r.Info("Run 'stashwick init' to create an account, or");
    r.Info("Run 'stashwick restore-account --key-file <path>' to restore one.");
    return fail(account.error());
  }
  r.Output(*account, [&] { printAccount(cli, *account); });
  return {};
}

Status runAccountPay(AccountPayOptions& opts) {
  if (auto valid = checkCredits(opts.Credits); !valid) return valid;
  CLI& cli = opts.cli;
  if (auto ok = cli.requireBackend(BackendHint::kUnchanged); !ok) return ok;

  const double price = kCreditPriceUSD * opts.Credits;
  const double amount = price / kXMRRateUSD;
  Renderer& r = cli.renderer();
  r.Info(formatText("Creating payment intent for %.1f credits...", opts.Credits));
  cli.printLine();
  r.Section("Payment Details");
  r.KeyValue("Credits", formatText("%.1f", opts.Credits));
  r.KeyValue("Price", formatText("$%.2f USD", price));
  r.KeyValue("XMR Amount", formatText("%.4f XMR", amount));
  r.KeyValue("XMR Rate", formatText("$%.2f/XMR", kXMRRateUSD));
  r.KeyValue("Expires", "30 minutes");
  cli.printLine();
  r.Info(formatText("Send exactly %.4f XMR to:", amount));
  cli.printLine("  (Payment address would be shown here)");
  cli.printLine();
  r.Info("Waiting for payment... (Ctrl+C to cancel)");
  cli.printLine();
  r.Info("Payment confirmation would be monitored here.");
  return {};
}

Status runAccountPayments(CLI& cli) {
  if (auto ok = cli.requireBackend(BackendHint::kUnchanged); !ok) return ok;
  Renderer& r = cli.renderer();
  r.Section("Payment History");
  cli.printLine();
  r.Info("No payments found");
  cli.printLine();
  r.Info("Use 'stashwick account pay --credits <n>' to make a payment.");
  return {};
}

Status runPay(PayOptions& opts) {
  if (auto valid = checkCredits(opts.Credits); !valid) return valid;
  CLI& cli = opts.cli;
  if (auto ok = cli.requireBackend(BackendHint::kShort); !ok) return ok;

  const double price = kCreditPriceUSD * opts.Credits;
  Renderer& r = cli.renderer();
  r.Heading("Payment");
  cli.printLine();
  r.KeyValue("Credits", formatText("%.1f", opts.Credits));
  r.KeyValue("Price", formatText("$%.2f USD", price));
  r.KeyValue("Rate", "$9.99/credit");
  cli.printLine();
  r.Section("Payment Details");
  r.KeyValue("Amount", formatText("%.4f XMR", price / kXMRRateUSD));
  r.KeyValue("XMR Rate", formatText("$%.2f/XMR (locked for 30 min)", kXMRRateUSD));
  cli.printLine();
  r.Info("Send payment to:");
  cli.printLine("  (Monero address would be shown here)");
  cli.printLine();
  r.Info("Waiting for payment confirmation...");
  r.Info("(Press Ctrl+C to cancel)");
  return {};
}

std::unique_ptr<cmdline::Command> newAccountCommand(
    CLI& cli, std::function<Status(AccountPayOptions&)> runPayment) {
  auto account =
      std::make_unique<cmdline::Command>("account", "Manage account", std::string(kAccountLong));
  account->setExample(std::string(kAccountExample));
  account->setAction([&cli](cmdline::Command&, const cmdline::Args&) { return runAccount(cli); });

  auto opts = std::make_shared<AccountPayOptions>(AccountPayOptions{cli});
  auto pay = std::make_unique<cmdline::Command>("pay", "Create payment to add credits",
                                                std::string(kAccountPayLong));
  pay->setExample(std::string(kAccountPayExample));
  pay->flags().floatVar(&opts->Credits, "credits", "", 0, kCreditsUsage).markRequired();
  pay->setAction(
      [opts, runPayment](cmdline::Command&, const cmdline::Args&) { return runPayment(*opts); });
  account->addCommand(std::move(pay));

  auto payments = std::make_unique<cmdline::Command>("payments", "Show payment history",
                                                     "Display your payment history.");
  payments->setExample("  stashwick account payments");
  payments->setAction(
      [&cli](cmdline::Command&, const cmdline::Args&) { return runAccountPayments(cli); });
  account->addCommand(std::move(payments));
  return account;
}

std::unique_ptr<cmdline::Command> newPayCommand(CLI& cli, std::function<Status(PayOptions&)> run) {
  auto opts = std::make_shared<PayOptions>(PayOptions{cli});
  auto pay = std::make_unique<cmdline::Command>("pay", "Add credits to your account",
                                                std::string(kPayLong));
  pay->setExample(std::string(kPayExample));
  pay->flags().floatVar(&opts->Credits, "credits", "", 0, kCreditsUsage).markRequired();
  pay->setAction([opts, run](cmdline::Command&, const cmdline::Args&) { return run(*opts); });
  return pay;
}

void addAccountCommand(CLI& cli, cmdline::Command& root) {
  root.addCommand(newAccountCommand(cli));
}

void addPayCommand(CLI& cli, cmdline::Command& root) { root.addCommand(newPayCommand(cli)); }

}  // namespace stashwick::cli
