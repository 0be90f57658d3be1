// `stashwick status`: daemon, Tor, server and account at a glance.

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include "api/records.h"
#include "base/time.h"
#include "cli/cli.h"
#include "cli/commands/commands.h"
#include "cli/commands/simulation.h"
#include "cli/helpers.h"
#include "client/client.h"
#include "cmdline/command.h"
#include "output/renderer.h"

namespace stashwick::cli {

namespace {

// Shared by the command's action for every run; now defaults to the real clock and can be replaced
// so that "Last Contact" is measured against a fixed time.
struct StatusOptions {
  CLI& cli;
  // The clock "Last Contact" is measured against.
  std::function<Time()> now = Time::now;
};

// What one credit costs, in dollars.
constexpr double kCreditPrice = 9.99;

// The credits and their dollar price, both to two decimals: 2 credits gives "2.00 ($19.98)".
std::string formatCredits(double credits) {
  char text[96];
  std::snprintf(text, sizeof text, "%.2f ($%.2f)", credits, credits * kCreditPrice);
  return text;
}

void printStatus(CLI& cli, const Time& now, const api::StatusResponse& backend,
                 const api::TorStatusResponse& tor, const api::ServerStatusResponse& server,
                 const std::optional<api::AccountResponse>& account) {
  Renderer& r = cli.renderer();
  // One Simulation value decides both the top warning and which of the tor, server and payments
  // sections get marked as simulated.
  const Simulation simulation = simulationOf(backend);
  if (simulation.enabled) r.Warning(simulation.warningText());

  r.Section("Backend Status");
  r.KeyValue("Version", backend.version);
  // The daemon's word is shown green whatever it says.
  r.KeyValue("Status", backend.status, &Colors::Success);
  r.KeyValue("Uptime", backend.uptime);
  cli.printLine();

  r.Section(markSimulated("Tor Connection", simulation.covers("tor")));
  // Bootstrap percentage and circuit count are printed only while Tor reports a connection.
  if (tor.connected) {
    r.KeyValue("Status", "Connected", &Colors::Success);
    r.KeyValue("Bootstrap", std::to_string(tor.bootstrapPct) + "%");
    r.KeyValue("Circuits", std::to_string(tor.circuitCount));
  } else {
    r.KeyValue("Status", "Disconnected", &Colors::Error);
  }
  cli.printLine();

  r.Section(markSimulated("Server Connection", simulation.covers("server")));
  if (server.connected) {
    r.KeyValue("Status", "Reachable", &Colors::Success);
    // A zero lastContactAt prints as "never", by formatTimeAgo.
    r.KeyValue("Last Contact", formatTimeAgo(server.lastContactAt, now));
  } else {
    r.KeyValue("Status", "Unreachable", &Colors::Error);
  }
  cli.printLine();

  // The account is absent whenever its request failed, for any reason, so every such failure leads
  // to the advice to run init.
  if (account) {
    r.Section("Account Status");
    r.KeyValue("Status", account->status);
    r.KeyValue("Credits", markSimulated(formatCredits(account->creditsRemaining),
                                        simulation.covers("payments")));
    cli.printLine();
    r.Section("Storage Usage");
    r.KeyValue("Total Used", formatBytes(account->storageUsedBytes));
    cli.printLine();
  } else {
    r.Section("Account");
    r.Warning("No account configured");
    r.Info("Run 'stashwick init' to create an account");
    cli.printLine();
  }
}

Status runStatus(StatusOptions& opts) {
  CLI& cli = opts.cli;
  Renderer& r = cli.renderer();
  Client& client = cli.client();
  // One deadline for all four requests.
  Context ctx = cli.GetContext();

  // The first request doubles as the connection test.
  auto backend = client.Status(ctx);
  // Only a failed daemon status ends the command: the user gets an explanation, and the original
  // error is returned unchanged.
  if (!backend) {
    cli.explainBackendNotRunning();
    return std::unexpected(backend.error());
  }

  // Tor, server and account failures show as negative states, not errors.
  api::TorStatusResponse tor = client.TorStatus(ctx).value_or(api::TorStatusResponse{});
  api::ServerStatusResponse server = client.ServerStatus(ctx).value_or(api::ServerStatusResponse{});
  std::optional<api::AccountResponse> account;
  if (auto reply = client.Account(ctx)) account = std::move(*reply);

  // The machine-readable document holds the same four records, with account as JSON null when it
  // is missing; the printer is a callback, so the clock is read only when the human view is drawn.
  Json document = Json::object();
  document["account"] = account ? Json(*account) : Json(nullptr);
  document["backend"] = Json(*backend);
  document["server"] = Json(server);
  document["tor"] = Json(tor);
  r.Output(document, [&] { printStatus(cli, opts.now(), *backend, tor, server, account); });
  return {};
}

std::unique_ptr<cmdline::Command> newStatusCommand(CLI& cli) {
  // The options live in a shared_ptr captured by the action, so they outlive this function for as
  // long as the command exists.
  auto opts = std::make_shared<StatusOptions>(StatusOptions{cli});
  auto cmd = std::make_unique<cmdline::Command>(
      "status", "Show backend and account status",
      "Show the current status of the backend daemon, Tor connection,\n"
      "server connection, and account information.");
  cmd->setExample("  stashwick status");
  cmd->setAction([opts](cmdline::Command&, const cmdline::Args&) { return runStatus(*opts); });
  return cmd;
}

}  // namespace

void addStatusCommand(CLI& cli, cmdline::Command& root) { root.addCommand(newStatusCommand(cli)); }

}  // namespace stashwick::cli
