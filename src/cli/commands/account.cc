// `stashwick account` (with `pay` and `payments`) and the top-level `stashwick pay`: the
// storage account as the daemon reports it, and buying credits through the daemon's payment
// intents (the endpoints the desktop's account screen uses).

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "api/desktop_records.h"
#include "api/records.h"
#include "base/duration.h"
#include "base/text.h"
#include "cli/cli.h"
#include "cli/commands/commands.h"
#include "cli/commands/progress.h"
#include "cli/commands/simulation.h"
#include "client/client.h"
#include "cmdline/command.h"
#include "output/renderer.h"
#include "output/table.h"

namespace stashwick::cli {

namespace {

// The price of one credit, in dollars.
constexpr double kCreditPriceUSD = 9.99;

// `pay` and `account pay`.
struct PayOptions {
  CLI& cli;
  double Credits = 0;
  std::string Method = "xmr";  // "xmr" (Monero) or "ltc" (Litecoin)
  bool Wait = false;           // follow the intent until credited, expired or Ctrl-C
};

// How often --wait asks about the payment; the variable overrides it (a duration
// such as "100ms") for tests.
constexpr Nanos kPaymentPollInterval = std::chrono::seconds(2);
// Read through the run's environment lookup, so tests can set it without touching the process.
constexpr std::string_view kPaymentPollIntervalEnv = "STASHWICK_PAYMENT_POLL_INTERVAL";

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
    "This generates a Monero (default) or Litecoin (--method ltc) payment\n"
    "address with a locked exchange rate that's valid for 30 minutes.\n"
    "--wait follows the payment until it is credited or the address expires.\n"
    "\n"
    "Credits are used for:\n"
    "  • Storage: 1 credit/TB/month ($9.99)\n"
    "  • Retrieval: free (up to 2× storage/month)";
constexpr std::string_view kPayExample =
    "  # Add 5 credits ($49.95)\n"
    "  stashwick pay --credits 5\n"
    "\n"
    "  # Add 2 credits ($19.98) with Litecoin and wait until they are credited\n"
    "  stashwick pay --credits 2 --method ltc --wait";
constexpr std::string_view kCreditsUsage = "Number of credits to purchase (required)";

// Certificate hashes are shown by their first characters only.
constexpr size_t kShownHashLength = 16;

// Handed to Output as the human rendering of the account record.
void printAccount(CLI& cli, const api::AccountResponse& account, const Simulation& simulation) {
  Renderer& r = cli.renderer();
  r.Section("Account Information");
  std::string hash = account.certHash;
  // A hash over 16 characters keeps its first 16 plus "...", so a 64-character hash shows as 19
  // characters; a shorter one is shown whole.
  if (hash.size() > kShownHashLength) hash = hash.substr(0, kShownHashLength) + "...";
  r.KeyValue("Certificate Hash", hash);
  r.KeyValue("Status", account.status);
  r.KeyValue("Registered", account.registeredAt.formatDateTime());
  cli.printLine();

  // The heading carries the simulated mark only when the daemon reports payments as simulated.
  r.Section(markSimulated("Credits", simulation.covers("payments")));
  r.KeyValue("Balance", formatText("%.2f credits", account.creditsRemaining));
  // The balance times 9.99: 5 credits give $49.95.
  r.KeyValue("Value",
             formatText("$%.2f (at $9.99/credit)", kCreditPriceUSD * account.creditsRemaining));
  cli.printLine();

  r.Section("Storage Rates");
  r.KeyValue("Storage", "1 credit/TB/month ($9.99)");
  r.KeyValue("Retrieval", "Free (up to 2× storage/month)");
  cli.printLine();

  r.Info("Use 'stashwick pay --credits <n>' to create a payment address.");
}

// A number or numeric text from the daemon, shown as received.
std::string jsonText(const api::Json& value) {
  // Strings come back without quotes, null becomes empty, and numbers and other values use their
  // JSON text.
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "";
  return value.dump();
}

void addPayFlags(cmdline::Command& pay, PayOptions& opts) {
  // The parser requires the flag, but its default of 0 is also refused by checkPayment.
  pay.flags().floatVar(&opts.Credits, "credits", "", 0, kCreditsUsage).markRequired();
  pay.flags().stringVar(&opts.Method, "method", "", "xmr",
                        "Payment method: xmr (Monero) or ltc (Litecoin)");
  pay.flags().boolVar(&opts.Wait, "wait", "", false,
                      "Wait until the payment is credited or the address expires");
}

Status runAccount(CLI& cli) {
  if (auto ok = cli.requireBackend(BackendHint::kShort); !ok) return ok;
  Context ctx = cli.GetContext();
  auto account = cli.client().Account(ctx);
  Renderer& r = cli.renderer();
  // Any failure of the account call, not only a missing account, is shown with the setup hints and
  // then returned.
  if (!account) {
    r.Error("No account configured");
    r.Info("Run 'stashwick init' to create an account, or");
    r.Info("Run 'stashwick restore-account --key-file <path>' to restore one.");
    return fail(account.error());
  }
  // Fetched under the same deadline as the account call.
  const Simulation simulation = fetchSimulation(cli, ctx);
  r.Output(*account, [&] { printAccount(cli, *account, simulation); });
  return {};
}

Status runAccountPayments(CLI& cli) {
  // A daemon that is down yields the plain not-running error, with no hints.
  if (auto ok = cli.requireBackend(BackendHint::kUnchanged); !ok) return ok;
  Context ctx = cli.GetContext();
  api::Json reply;
  if (auto got = cli.client().GetJSON(ctx, "/api/v1/account/payments", reply); !got) {
    // An older daemon keeps no history: that is not the same as having none.
    if (IsNotFound(got.error())) {
      return fail(
          "this daemon keeps no payment history (GET /api/v1/account/payments is not "
          "supported): nothing can be listed");
    }
    return wrap("failed to list payments", got.error());
  }
  // Guarded so that a reply that is not an object, or that lacks a payments array, becomes a
  // single error.
  auto list = reply.is_object() ? reply.find("payments") : reply.end();
  if (!reply.is_object() || list == reply.end() || !list->is_array()) {
    return fail("failed to list payments: the reply holds no \"payments\" list");
  }
  const api::Json& payments = *list;
  Renderer& r = cli.renderer();
  // The whole reply is handed to Output along with the human rendering.
  r.Output(reply, [&] {
    r.Section("Payment History");
    cli.printLine();
    if (payments.empty()) {
      r.Info("No payments found");
      cli.printLine();
      r.Info("Use 'stashwick account pay --credits <n>' to make a payment.");
      return;
    }
    // A missing key becomes an empty cell rather than an error.
    auto text = [](const api::Json& entry, const char* key) {
      auto it = entry.find(key);
      return it == entry.end() ? std::string() : jsonText(*it);
    };
    TableBuilder table(r);
    table.SetHeader({"CREATED", "METHOD", "CREDITS", "AMOUNT", "STATUS", "ADDRESS"});
    for (const api::Json& entry : payments) {
      // Entries that are not objects are skipped here but still counted in the closing total.
      if (!entry.is_object()) continue;
      std::string created = text(entry, "created_at");
      // A timestamp that parses as RFC 3339 is shown as date and time in its own offset; anything
      // else is shown as received.
      if (auto t = parseRFC3339(created)) created = t->formatDateTime();
      std::string currency = text(entry, "currency");
      // Falls back to the method name when the daemon gives no currency.
      if (currency.empty()) currency = text(entry, "method");
      std::string amount = text(entry, "amount");
      // The unit is appended only when both are known: "0.12" and "XMR" give "0.12 XMR".
      if (!amount.empty() && !currency.empty()) amount += " " + currency;
      std::string address = text(entry, "payment_address");
      // An address over 20 characters is cut to 20 plus "...".
      if (address.size() > 20) address = address.substr(0, 20) + "...";
      auto simulated = entry.find("simulated");
      // Only a JSON true marks the row; a string "true" does not.
      const bool isSimulated =
          simulated != entry.end() && simulated->is_boolean() && simulated->get<bool>();
      table.Append({created, currency, text(entry, "credits"), amount,
                    markSimulated(text(entry, "status"), isSimulated), address});
    }
    table.Render();
    cli.printLine();
    // Counts every element of the list, so 1 gives "1 payment intent" and 3 give "3 payment
    // intents".
    r.Info(std::to_string(payments.size()) +
           (payments.size() == 1 ? " payment intent" : " payment intents") +
           "; see the balance with 'stashwick account'.");
  });
  return {};
}

// The payment method the options name, lower-cased ("xmr" or "ltc"), once the credits are a
// whole number the daemon sells.
Result<std::string> checkPayment(const PayOptions& opts) {
  // Written so that NaN is refused too.
  if (!(opts.Credits > 0)) return fail("credits must be greater than 0");
  // The daemon sells whole credits only.
  if (opts.Credits != std::floor(opts.Credits) || opts.Credits > 10000) {
    // A fraction or a value above 10000 fails here, so 2.5 and 10001 are refused while 1 through
    // 10000 pass.
    return fail("credits must be a whole number from 1 to 10000");
  }
  // Case is ignored, so "LTC" is accepted and returned as "ltc".
  std::string method = toLower(opts.Method);
  if (method != "xmr" && method != "ltc") {
    return fail("unknown payment method " + quote(opts.Method) +
                ": use xmr (Monero) or ltc (Litecoin)");
  }
  return method;
}

// One payment intent as the command shows and follows it, whatever the method.
struct PaymentIntent {
  std::string method;    // "xmr" or "ltc"
  std::string currency;  // "XMR" or "LTC"
  int64_t credits = 0;
  std::string address;
  std::string amount;  // empty when the daemon names none
  // The zero time until createPayment fills it in from the reply.
  Time expiresAt;
};

// Asks the daemon for a payment address; `reply` keeps the daemon's answer for --json.
Status createPayment(CLI& cli, const Context& ctx, PaymentIntent& intent, api::Json& reply) {
  // Monero and Litecoin use different endpoints and record types; both fill the same address,
  // amount and expiry fields.
  if (intent.method == "xmr") {
    api::PaymentRequest request;
    request.creditsRequested = intent.credits;
    if (auto made = cli.client().PostJSON(ctx, "/api/v1/account/payment", request, reply); !made) {
      return wrap("failed to create payment", made.error());
    }
    api::PaymentIntentResponse made;
    // The reply is also decoded into a typed record, while the raw JSON stays intact for the
    // caller's Output.
    if (auto read = api::readValue(reply, made, "PaymentIntentResponse"); !read) {
      return wrap("failed to read payment", read.error());
    }
    intent.address = made.paymentAddress;
    intent.amount = jsonText(made.amountXmr);
    intent.expiresAt = made.expiresAt;
  } else {
    api::LtcPaymentRequest request;
    request.credits = intent.credits;
    if (auto made = cli.client().PostJSON(ctx, "/api/v1/account/payment/ltc", request, reply);
        !made) {
      return wrap("failed to create payment", made.error());
    }
    api::LtcPaymentIntentResponse made;
    if (auto read = api::readValue(reply, made, "LtcPaymentIntentResponse"); !read) {
      return wrap("failed to read payment", read.error());
    }
    intent.address = made.paymentAddress;
    // The Litecoin amount is optional; without it, amount stays empty and the instructions name no
    // exact sum.
    if (made.expectedAmountLtc) intent.amount = jsonText(*made.expectedAmountLtc);
    intent.expiresAt = made.expiresAt;
  }
  // A reply that decodes but holds an empty address still fails, since there is nothing to pay to.
  if (intent.address.empty()) return fail("failed to create payment: the reply holds no address");
  return {};
}

void printPayment(CLI& cli, const PaymentIntent& intent, bool simulated) {
  Renderer& r = cli.renderer();
  // 3 credits give $29.97.
  const double price = kCreditPriceUSD * static_cast<double>(intent.credits);
  r.Heading(markSimulated("Payment", simulated));
  cli.printLine();
  r.KeyValue("Credits", std::to_string(intent.credits));
  r.KeyValue("Price", formatText("$%.2f USD", price));
  r.KeyValue("Method", intent.method == "xmr" ? "Monero (XMR)" : "Litecoin (LTC)");
  cli.printLine();
  r.Section(markSimulated("Payment Details", simulated));
  r.KeyValue("Address", intent.address);
  if (!intent.amount.empty()) r.KeyValue("Amount", intent.amount + " " + intent.currency);
  r.KeyValue("Expires", intent.expiresAt.formatDateTime());
  cli.printLine();
  if (!intent.amount.empty()) {
    r.Info("Send exactly " + intent.amount + " " + intent.currency + " to the address above.");
  } else {
    r.Info("Send " + intent.currency + " to the address above.");
  }
  if (simulated) r.Warning("Payments are simulated by this daemon: send nothing to this address.");
}

// One look at the payment: true once it is credited. A Litecoin payment's status comes from
// the daemon (a partial payment is reported once per change, `lastStatus` keeps the last one);
// a Monero payment counts as credited when the balance has grown by the credits bought.
bool paymentCredited(CLI& cli, const PaymentIntent& intent, double balanceBefore,
                     std::string& lastStatus) {
  Context poll = cli.GetContext();
  // Monero is not asked about by status here, so crediting is inferred from the balance. With 2
  // credits before buying 5, the payment counts as credited once the account shows at least 7; a
  // failed account call counts as not yet.
  if (intent.method != "ltc") {
    auto account = cli.client().Account(poll);
    return account &&
           account->creditsRemaining >= balanceBefore + static_cast<double>(intent.credits);
  }
  api::LtcPaymentStatusResponse status;
  // A failed status request counts as not yet credited, so one failed request does not end the
  // wait.
  if (auto got = cli.client().GetJSON(poll, "/api/v1/account/payment/ltc/status", status); !got) {
    return false;
  }
  if (status.status == "credited") return true;
  // Only underpaid and sufficient are reported, and each only when the status changes, so repeated
  // polls print nothing new.
  if (status.status != lastStatus &&
      (status.status == "underpaid" || status.status == "sufficient")) {
    cli.renderer().Info("Payment " + status.status + ": received " +
                        jsonText(status.receivedAmountLtc) + " of " +
                        jsonText(status.expectedAmountLtc) + " LTC");
  }
  // Recorded for every status, so moving away from a status and back prints it again.
  lastStatus = status.status;
  return false;
}

// --wait: asks about the payment every poll interval until it is credited (true), Ctrl-C
// stops the waiting (false), or the intent expires (an error).
Result<bool> waitForPayment(CLI& cli, const PaymentIntent& intent, double balanceBefore) {
  Renderer& r = cli.renderer();
  r.Info("Waiting for payment... (Ctrl+C to stop waiting)");
  Nanos interval = kPaymentPollInterval;
  // The override must parse and be positive; otherwise the 2-second default stays.
  if (auto text = cli.env()(kPaymentPollIntervalEnv)) {
    if (auto parsed = parseDuration(*text); parsed && *parsed > Nanos::zero()) interval = *parsed;
  }
  // Interrupts are collected and checked after each tick, so Ctrl-C ends the wait with a message
  // instead of an error.
  InterruptWatch interrupts;
  PollTicker ticker(interval);
  // The deadline runs one interval past the expiry: 30 minutes left and a 2-second interval give
  // 30 minutes 2 seconds of polling.
  const Context untilExpiry = Context::withTimeout(intent.expiresAt.sub(Time::now()) + interval);
  std::string lastStatus;
  for (;;) {
    // A failed tick is reported as the intent's expiry.
    if (auto tick = ticker.wait(untilExpiry); !tick) {
      return fail("the payment intent expired at " + intent.expiresAt.formatDateTime() +
                  " before a payment was credited");
    }
    // Checked before the daemon is asked, so an interrupt stops the loop at the next tick without
    // another request.
    if (interrupts.take()) {
      r.Info("Stopped waiting. The payment address stays valid until " +
             intent.expiresAt.formatDateTime() + ".");
      return false;
    }
    if (paymentCredited(cli, intent, balanceBefore, lastStatus)) return true;
  }
}

Status runPay(PayOptions& opts) {
  auto method = checkPayment(opts);
  // Checked before the backend, so bad flags fail without contacting the daemon.
  if (!method) return fail(method.error());
  CLI& cli = opts.cli;
  if (auto ok = cli.requireBackend(BackendHint::kShort); !ok) return ok;
  Renderer& r = cli.renderer();
  Context ctx = cli.GetContext();
  PaymentIntent intent{.method = *method,
                       .currency = *method == "xmr" ? "XMR" : "LTC",
                       .credits = static_cast<int64_t>(opts.Credits)};
  // Asked once; the same answer marks the payment headings and the final success line.
  const bool simulated = fetchSimulation(cli, ctx).covers("payments");

  // The balance before paying, to tell when a Monero payment has been credited.
  double balanceBefore = 0;
  // If the account cannot be read, the baseline stays 0, so a Monero payment then counts as
  // credited once the balance reaches the number of credits bought.
  if (auto account = cli.client().Account(ctx)) balanceBefore = account->creditsRemaining;

  api::Json reply;
  if (auto made = createPayment(cli, ctx, intent, reply); !made) return made;
  r.Output(reply, [&] { printPayment(cli, intent, simulated); });
  if (!opts.Wait) {
    r.Info(
        "Follow the payment with 'stashwick pay --wait', or see the balance with 'stashwick "
        "account'.");
    return {};
  }

  auto credited = waitForPayment(cli, intent, balanceBefore);
  // Expiry becomes the command's error; stopping with Ctrl-C (false) exits successfully.
  if (!credited) return fail(credited.error());
  if (!*credited) return {};
  std::string balance;
  // The balance is added only if a fresh account call succeeds; otherwise the line leaves it out.
  if (auto account = cli.client().Account(cli.GetContext())) {
    balance = formatText(" (balance %.2f credits)", account->creditsRemaining);
  }
  r.Success(markSimulated(
      "Payment credited: " + std::to_string(intent.credits) + " credits added" + balance,
      simulated));
  return {};
}

std::unique_ptr<cmdline::Command> newAccountCommand(CLI& cli) {
  auto account =
      std::make_unique<cmdline::Command>("account", "Manage account", std::string(kAccountLong));
  account->setExample(std::string(kAccountExample));
  account->setAction([&cli](cmdline::Command&, const cmdline::Args&) { return runAccount(cli); });

  // Shared so that the flag bindings and the action, which both outlive this function, point at
  // the same options.
  auto opts = std::make_shared<PayOptions>(PayOptions{cli});
  auto pay = std::make_unique<cmdline::Command>("pay", "Create payment to add credits",
                                                std::string(kAccountPayLong));
  pay->setExample(std::string(kAccountPayExample));
  addPayFlags(*pay, *opts);
  pay->setAction([opts](cmdline::Command&, const cmdline::Args&) { return runPay(*opts); });
  account->addCommand(std::move(pay));

  auto payments = std::make_unique<cmdline::Command>("payments", "Show payment history",
                                                     "Display your payment history.");
  payments->setExample("  stashwick account payments");
  payments->setAction(
      [&cli](cmdline::Command&, const cmdline::Args&) { return runAccountPayments(cli); });
  account->addCommand(std::move(payments));
  return account;
}

std::unique_ptr<cmdline::Command> newPayCommand(CLI& cli) {
  // Separate from the options of `account pay`, so each pay command keeps its own flag values.
  auto opts = std::make_shared<PayOptions>(PayOptions{cli});
  auto pay = std::make_unique<cmdline::Command>("pay", "Add credits to your account",
                                                std::string(kPayLong));
  pay->setExample(std::string(kPayExample));
  addPayFlags(*pay, *opts);
  pay->setAction([opts](cmdline::Command&, const cmdline::Args&) { return runPay(*opts); });
  return pay;
}

}  // namespace

void addAccountCommand(CLI& cli, cmdline::Command& root) {
  root.addCommand(newAccountCommand(cli));
}

void addPayCommand(CLI& cli, cmdline::Command& root) { root.addCommand(newPayCommand(cli)); }

}  // namespace stashwick::cli
