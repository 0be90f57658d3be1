// `stashwick credentials` (`show`, `rotate`): the account's S3 access key and bucket, and
// rotation of its secret key. Advanced mode only; no secret ever reaches the text output.

#include <functional>
#include <memory>
#include <string>

#include "api/records.h"
#include "cli/cli.h"
#include "cli/commands/commands.h"
#include "cli/commands/simulation.h"
#include "client/client.h"
#include "cmdline/command.h"
#include "output/renderer.h"

namespace stashwick::cli {

namespace {

// Runs the `credentials` command group. Each action first passes cli.requireBackend, then asks the
// daemon for the account mode and refuses anything other than advanced mode, then fetches the
// credential record. `show` hands that record to the renderer's Output, whose text view prints
// only the access key ID, the bucket and the backend kind. `rotate` also refuses accounts without
// S3 credentials and asks for confirmation unless --yes was given before it asks the daemon to
// rotate. Both mark their headings as simulated when the daemon's simulation status covers
// "credentials".
struct CredentialsRotateOptions {
  CLI& cli;
  bool Yes = false;  // skip the confirmation question
};

constexpr std::string_view kCredentialsLong =
    "Manage S3 credentials for data operations (advanced mode only).\n"
    "\n"
    "Shows current S3 credential info and allows rotating the secret access key.\n"
    "The access key ID and bucket name are permanent and cannot be changed.";
constexpr std::string_view kCredentialsShowLong =
    "Show current S3 credential info (no secrets exposed).\n"
    "\n"
    "Displays the access key ID, bucket name, and data backend type.";
constexpr std::string_view kCredentialsRotateLong =
    "Rotate the S3 secret access key.\n"
    "\n"
    "This will:\n"
    "  • Invalidate the old secret key immediately\n"
    "  • Update your local backup key file\n"
    "  • Your backup key copies are now OUT OF DATE\n"
    "\n"
    "After rotation, re-export your backup key file:\n"
    "  stashwick export-key --output /secure/location/stashwick.pem";

constexpr std::string_view kExportHint =
    "  stashwick export-key --output /secure/location/stashwick.pem";

// Credentials exist only in advanced mode; `refusal` is the error line shown otherwise.
Status requireAdvancedMode(CLI& cli, const Context& ctx, std::string_view refusal) {
  // The mode comes from the daemon on every call, not from local settings; a failed query returns
  // the wrapped error without printing the refusal lines.
  auto mode = cli.client().GetMode(ctx);
  if (!mode) return wrap("failed to get mode", mode.error());
  // Any mode string other than exactly "advanced" is refused, including an empty one.
  if (mode->mode != "advanced") {
    Renderer& r = cli.renderer();
    r.Error(refusal);
    r.Info("Switch with: stashwick mode advanced");
    return fail("advanced mode required");
  }
  return {};
}

void printCredentials(CLI& cli, const api::CredentialsResponse& credentials, bool simulated) {
  Renderer& r = cli.renderer();
  r.Heading(markSimulated("S3 Credentials", simulated));
  cli.printLine();
  // Accounts without S3 credentials get the legacy REST block instead, and no access key or bucket
  // field is printed for them.
  if (credentials.hasCredentials) {
    r.KeyValue("Access Key ID", credentials.accessKeyId);
    r.KeyValue("Bucket Name", credentials.bucketName);
    r.KeyValue("Data Backend", "S3 (AWS Sig V4)");
    cli.printLine();
    r.Info("💡 Access Key ID and Bucket Name are permanent.");
    r.Info("   Secret Key can be rotated with: stashwick credentials rotate");
  } else {
    r.KeyValue("Data Backend", "REST (legacy)");
    cli.printLine();
    r.Info("This account uses legacy REST authentication.");
    r.Info("S3 credentials are not available.");
  }
}

// The warning block and the question; true when the user agreed.
Result<bool> confirmRotation(CLI& cli) {
  Renderer& r = cli.renderer();
  cli.printLine();
  r.Warning("Rotating your S3 secret key will:");
  cli.printLine("  • Invalidate the old secret key immediately");
  cli.printLine("  • Update your local backup key file");
  cli.printLine("  • Your backup key copies will be OUT OF DATE");
  cli.printLine();
  r.Warning("After rotation, re-export your backup key file:");
  cli.printLine(kExportHint);
  cli.printLine();
  // The second argument makes "no" the default answer, and a prompt failure becomes an error
  // rather than a refusal.
  auto answer = cli.prompter().Confirm("Continue?", false);
  if (!answer) return wrap("prompt error", answer.error());
  return *answer;
}

// Only what the daemon reports about the rotation; the new secret is never printed.
void printRotation(CLI& cli, const api::CredentialRotateResponse& rotation, bool simulated) {
  Renderer& r = cli.renderer();
  cli.printLine();
  r.Success(markSimulated("S3 secret key rotated", simulated));
  // A simulated rotation leaves the key file as it was.
  if (!simulated) r.Success("Local backup key file updated");
  // The daemon's own warning is shown only when it sent a non-empty one.
  if (!rotation.warning.empty()) {
    cli.printLine();
    r.Warning(rotation.warning);
  }
  cli.printLine();
  r.Warning("Remember to re-export your backup key file to secure locations!");
  r.Info(kExportHint);
}

Status runCredentialsShow(CLI& cli) {
  // Both checks run before any credential request, so a missing backend or a non-advanced account
  // stops here with its own message.
  if (auto ok = cli.requireBackend(BackendHint::kShort); !ok) return ok;
  Context ctx = cli.GetContext();
  if (auto advanced =
          requireAdvancedMode(cli, ctx, "Credentials management requires advanced mode");
      !advanced) {
    return advanced;
  }
  auto credentials = cli.client().GetCredentials(ctx);
  if (!credentials) return wrap("failed to get credentials", credentials.error());
  // The simulation status is fetched only after the record arrived, and it only decides whether
  // the heading carries the simulated mark.
  const bool simulated = fetchSimulation(cli, ctx).covers("credentials");
  cli.renderer().Output(*credentials, [&] { printCredentials(cli, *credentials, simulated); });
  return {};
}

Status runCredentialsRotate(CredentialsRotateOptions& opts) {
  CLI& cli = opts.cli;
  Renderer& r = cli.renderer();
  if (auto ok = cli.requireBackend(BackendHint::kShort); !ok) return ok;
  Context ctx = cli.GetContext();
  if (auto advanced = requireAdvancedMode(cli, ctx, "Credential rotation requires advanced mode");
      !advanced) {
    return advanced;
  }
  auto credentials = cli.client().GetCredentials(ctx);
  if (!credentials) return wrap("failed to get credentials", credentials.error());
  // This check comes before the confirmation, so a legacy account is never asked to confirm a
  // rotation that cannot happen.
  if (!credentials->hasCredentials) {
    r.Error("No S3 credentials to rotate");
    r.Info("This account uses legacy REST authentication.");
    return fail("no S3 credentials");
  }

  // With --yes, the context made before the mode and credential calls is reused for the rotation.
  if (!opts.Yes) {
    auto agreed = confirmRotation(cli);
    if (!agreed) return fail(agreed.error());
    // Declining is not a failure, so the command returns success after the message.
    if (!*agreed) {
      r.Info("Rotation cancelled.");
      return {};
    }
    // The user may have taken a while to answer; the rotation gets a deadline of its own.
    ctx = cli.GetContext();
  }

  r.Info("Rotating S3 credentials...");
  auto rotation = cli.client().RotateCredentials(ctx);
  if (!rotation) {
    r.Error("Credential rotation failed");
    return wrap("rotation failed", rotation.error());
  }
  // Simulation is looked up with the same context after the rotation; printRotation uses it to
  // leave out the key-file line.
  const bool simulated = fetchSimulation(cli, ctx).covers("credentials");
  r.Output(*rotation, [&] { printRotation(cli, *rotation, simulated); });
  return {};
}

std::unique_ptr<cmdline::Command> newCredentialsRotateCommand(CLI& cli) {
  // The options live in a shared_ptr because the flag set writes Yes through a pointer into them.
  // The action lambda holds a copy, so the object outlives this function for as long as the
  // command keeps that lambda.
  auto opts = std::make_shared<CredentialsRotateOptions>(CredentialsRotateOptions{cli});
  auto rotate = std::make_unique<cmdline::Command>("rotate", "Rotate S3 secret access key",
                                                   std::string(kCredentialsRotateLong));
  rotate->flags().boolVar(&opts->Yes, "yes", "y", false, "Skip confirmation prompt");
  rotate->setAction(
      [opts](cmdline::Command&, const cmdline::Args&) { return runCredentialsRotate(*opts); });
  return rotate;
}

std::unique_ptr<cmdline::Command> newCredentialsCommand(CLI& cli) {
  // The bare `credentials` group and its `show` subcommand share this action, so both print the
  // same view.
  auto show = [&cli](cmdline::Command&, const cmdline::Args&) { return runCredentialsShow(cli); };
  auto credentials = std::make_unique<cmdline::Command>(
      "credentials", "Manage S3 credentials (rotate)", std::string(kCredentialsLong));
  credentials->setAction(show);

  auto showCommand = std::make_unique<cmdline::Command>("show", "Show current S3 credential info",
                                                        std::string(kCredentialsShowLong));
  showCommand->setAction(show);
  credentials->addCommand(std::move(showCommand));
  credentials->addCommand(newCredentialsRotateCommand(cli));
  return credentials;
}

}  // namespace

void addCredentialsCommand(CLI& cli, cmdline::Command& root) {
  root.addCommand(newCredentialsCommand(cli));
}

}  // namespace stashwick::cli
