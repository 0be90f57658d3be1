// `stashwick jobs`: lists the daemon's background jobs, shows one, cancels one after
// asking, and waits for one over the daemon's job event stream.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/json.h"
#include "cli/cli.h"
#include "cli/commands/commands.h"
#include "cli/commands/progress.h"
#include "client/client.h"
#include "client/sse.h"
#include "cmdline/command.h"
#include "output/renderer.h"
#include "output/table.h"

namespace stashwick::cli {

namespace {

// Follows one job's event stream for `jobs wait`.
class jobWaitHandler {
 public:
  // An empty display is allowed: progress events are then still parsed, but handleEvent draws
  // nothing because it checks progressBar_ before each show.
  jobWaitHandler(Renderer& renderer, std::optional<progressDisplay> progressBar,
                 std::string jobType);

  // "progress" moves the display, "error" marks the job failed; anything else
  // changes nothing.
  void handleEvent(const std::string& id, const std::string& event, const std::string& data);
  // The stream broke while being read.
  void handleError(const Error& error);

  // Returned by mutable reference so runJobsWait can end the display's line with endLine once the
  // stream has finished.
  std::optional<progressDisplay>& progressBar() { return progressBar_; }
  // Set by any error event or stream error and never cleared, so one failure anywhere in the
  // stream decides the outcome even if progress events follow.
  bool failed() const { return failed_; }
  const std::string& errorMsg() const { return errorMsg_; }

 private:
  Renderer& renderer_;
  std::optional<progressDisplay> progressBar_;
  std::string jobType_;
  bool failed_ = false;
  // Keeps the last message seen: a later error event or stream error overwrites an earlier one. It
  // stays empty when an error event's data is not a JSON object or has no readable "error".
  std::string errorMsg_;
};

constexpr std::string_view kJobsLong =
    "List and manage background jobs.\n"
    "\n"
    "Background jobs include backups and restores.\n"
    "Use subcommands to view details, cancel jobs, or wait for completion.";

constexpr std::string_view kJobsExample =
    "  # List jobs\n"
    "  stashwick jobs\n"
    "\n"
    "  # Show job details\n"
    "  stashwick jobs show job-a1b2c3d4\n"
    "\n"
    "  # Cancel job\n"
    "  stashwick jobs cancel job-a1b2c3d4\n"
    "\n"
    "  # Wait for job\n"
    "  stashwick jobs wait job-a1b2c3d4";

// Example: 42 becomes "42%". No clamping happens, so a value outside 0 to 100 is printed as the
// daemon sent it.
std::string percentText(int64_t percent) { return std::to_string(percent) + "%"; }

// The first eight characters of an identifier (all of it when shorter).
std::string shortID(std::string_view id) {
  // Count characters, not bytes, so a multi-byte character is never cut.
  size_t end = 0;
  // Each pass takes one lead byte, then every following continuation byte (top bits 10). Example:
  // "job-a1b2c3d4" stops at end 8, giving "job-a1b2"; for "é", stored as 0xC3 0xA9, one pass steps
  // over both bytes and counts one character.
  for (int chars = 0; end < id.size() && chars < 8; ++chars) {
    ++end;
    while (end < id.size() && (static_cast<unsigned char>(id[end]) & 0xC0) == 0x80) ++end;
  }
  return std::string(id.substr(0, end));
}

// "in-progress" reads "running"; every other status word is shown as it is.
std::string displayStatus(std::string_view status) {
  return status == "in-progress" ? "running" : std::string(status);
}

jobWaitHandler::jobWaitHandler(Renderer& renderer, std::optional<progressDisplay> progressBar,
                               std::string jobType)
    : renderer_(renderer), progressBar_(std::move(progressBar)), jobType_(std::move(jobType)) {}

void jobWaitHandler::handleEvent(const std::string&, const std::string& event,
                                 const std::string& data) {
  // A progress event whose data is not a JSON object or lacks a readable integer "progress" is
  // dropped, leaving the display at its last value.
  if (event == "progress") {
    auto json = api::parseJson(data);
    if (!json || !json->is_object()) return;
    int64_t percent = 0;
    if (!api::ObjectReader(*json, "progress event").read("progress", percent).status()) return;
    if (progressBar_) progressBar_->show(percent);
  } else if (event == "error") {
    // Marked failed before parsing, so an error event with unreadable data still fails the job;
    // only the message stays unset.
    failed_ = true;
    auto json = api::parseJson(data);
    if (!json || !json->is_object()) return;
    std::string message;
    if (api::ObjectReader(*json, "error event").read("error", message).status()) {
      errorMsg_ = std::move(message);
    }
  }
}

// A broken stream counts as a job failure too, and its message replaces any message from an
// earlier error event.
void jobWaitHandler::handleError(const Error& error) {
  failed_ = true;
  errorMsg_ = error.message();
}

// Fetches every job once and passes the list with a drawing callback to Output; the callback
// builds the table of shortened IDs and a tally line.
Status runJobsList(CLI& cli) {
  if (auto ok = cli.requireBackend(BackendHint::kShort); !ok) return ok;
  Context ctx = cli.GetContext();
  auto jobs = cli.client().ListJobs(ctx);
  if (!jobs) return wrap("failed to list jobs", jobs.error());

  Renderer& r = cli.renderer();
  r.Output(*jobs, [&] {
    // With no jobs only the message is printed; the table and the tally line are both skipped.
    if (jobs->empty()) {
      r.Info("No active jobs");
      return;
    }
    TableBuilder table(r);
    table.SetHeader({"ID", "TYPE", "STATUS", "PROGRESS", "ETA"});
    int running = 0;
    int completed = 0;
    for (const auto& job : *jobs) {
      table.Append(
          {shortID(job.id), job.type, displayStatus(job.status), percentText(job.progress), "--"});
      // Both spellings count as running, matching displayStatus; other statuses appear in the
      // table but in neither tally. Example: statuses running, in-progress, failed give "2
      // running, 0 completed".
      if (job.status == "running" || job.status == "in-progress") ++running;
      if (job.status == "completed") ++completed;
    }
    table.Render();
    cli.printLine();
    cli.printLine(std::to_string(running) + " running, " + std::to_string(completed) +
                  " completed");
  });
  return {};
}

Status runJobsShow(CLI& cli, const std::string& id) {
  if (auto ok = cli.checkBackendConnection(); !ok) return ok;
  Context ctx = cli.GetContext();
  auto job = cli.client().GetJob(ctx, id);
  if (!job) return wrap("failed to get job", job.error());

  Renderer& r = cli.renderer();
  r.Output(*job, [&] {
    r.Heading("Job " + shortID(job->id));
    cli.printLine();
    r.KeyValue("Type", job->type);
    r.KeyValue("Status", displayStatus(job->status));
    r.KeyValue("Progress", percentText(job->progress));
    r.KeyValue("Started", job->startedAt.formatDateTime());
    // The completion time appears only when it is set (not zero), and the job's error follows
    // after a blank line only when non-empty.
    if (!job->completedAt.isZero()) r.KeyValue("Completed", job->completedAt.formatDateTime());
    if (!job->error.empty()) {
      cli.printLine();
      r.Error(job->error);
    }
  });
  return {};
}

Status runJobsCancel(CLI& cli, const std::string& id) {
  if (auto ok = cli.checkBackendConnection(); !ok) return ok;
  // Started before the question, so a slow answer eats into it.
  Context ctx = cli.GetContext();
  // The default answer is no; a failure to read an answer is returned as an error before anything
  // is sent.
  auto yes = cli.prompter().Confirm("Cancel job " + shortID(id) + "?", false);
  if (!yes) return fail(yes.error());

  Renderer& r = cli.renderer();
  if (!*yes) {
    r.Info("Cancellation aborted");
    return {};
  }
  // The daemon is asked to cancel only after an explicit yes; the full ID is sent, only the
  // messages shorten it.
  if (auto cancelled = cli.client().CancelJob(ctx, id); !cancelled) {
    return wrap("failed to cancel job", cancelled.error());
  }
  r.Success("Job " + shortID(id) + " cancelled");
  return {};
}

// Looks the job up first so finished jobs return at once: completed succeeds, failed or cancelled
// fails with the status in the message. Any other status goes on to stream progress.
Status runJobsWait(CLI& cli, const std::string& id) {
  if (auto ok = cli.checkBackendConnection(); !ok) return ok;
  // The wait lasts as long as the job; the stream's body is bounded by this
  // deadline only, not by the per-request limit.
  const Context ctx = Context::withTimeout(kJobDeadline);
  auto job = cli.client().GetJob(ctx, id);
  if (!job) return wrap("failed to get job", job.error());

  Renderer& r = cli.renderer();
  if (job->status == "completed") {
    r.Success("Job " + shortID(id) + " already completed");
    return {};
  }
  if (job->status == "failed" || job->status == "cancelled") {
    return fail("job " + shortID(id) + " " + job->status);
  }

  r.Info("Waiting for job " + shortID(id) + "...");
  cli.printLine();
  // The lambdas capture handler by reference; handler is declared before stream in the same scope,
  // so it outlives every callback.
  jobWaitHandler handler(r, progressDisplay::create(r, "Processing"), job->type);
  SSEClient stream(
      cli.client(),
      [&handler](const std::string& eventId, const std::string& event, const std::string& data) {
        handler.handleEvent(eventId, event, data);
      },
      [&handler](const Error& error) { handler.handleError(error); });
  Status streamed = stream.Stream(ctx, "/api/v1/jobs/" + id + "/progress");

  // The progress line is ended before any further output, on the error path as well as the success
  // one.
  endLine(handler.progressBar());
  if (!streamed) return wrap("failed to stream progress", streamed.error());

  cli.printLine();
  // Either an error event or a stream error reported through the callback leads here; the returned
  // message is "job failed: " plus the kept message, which may be empty.
  if (handler.failed()) {
    r.Error("Job " + shortID(id) + " failed");
    if (!handler.errorMsg().empty()) r.Errorf("  %s", handler.errorMsg().c_str());
    return fail("job failed: " + handler.errorMsg());
  }
  r.Success("Job " + shortID(id) + " completed!");
  return {};
}

// Bare `jobs` lists; show, cancel and wait each require exactly one job ID. The actions hold cli
// by reference, so the CLI must outlive the command tree.
std::unique_ptr<cmdline::Command> newJobsCommand(CLI& cli) {
  auto jobs =
      std::make_unique<cmdline::Command>("jobs", "Manage background jobs", std::string(kJobsLong));
  jobs->setExample(std::string(kJobsExample));
  jobs->setAction([&cli](cmdline::Command&, const cmdline::Args&) { return runJobsList(cli); });

  auto show = std::make_unique<cmdline::Command>("show <job-id>", "Show job details");
  show->setArgs(cmdline::ArgRule::exactly(1));
  show->setAction(
      [&cli](cmdline::Command&, const cmdline::Args& args) { return runJobsShow(cli, args[0]); });
  jobs->addCommand(std::move(show));

  auto cancel = std::make_unique<cmdline::Command>("cancel <job-id>", "Cancel a running job");
  cancel->setArgs(cmdline::ArgRule::exactly(1));
  cancel->setAction(
      [&cli](cmdline::Command&, const cmdline::Args& args) { return runJobsCancel(cli, args[0]); });
  jobs->addCommand(std::move(cancel));

  auto wait = std::make_unique<cmdline::Command>("wait <job-id>", "Wait for job to complete",
                                                 "Wait for a job to complete, showing progress.");
  wait->setArgs(cmdline::ArgRule::exactly(1));
  wait->setAction(
      [&cli](cmdline::Command&, const cmdline::Args& args) { return runJobsWait(cli, args[0]); });
  jobs->addCommand(std::move(wait));
  return jobs;
}

}  // namespace

void addJobsCommand(CLI& cli, cmdline::Command& root) { root.addCommand(newJobsCommand(cli)); }

}  // namespace stashwick::cli
