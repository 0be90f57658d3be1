/*
 * Turns a ChildSpec into one sys::captureOutput call with standard error kept separate, a 32 MiB
 * output limit, its own process group and the caller's context, then copies the exit status,
 * cancellation and both outputs into a ChildResult.
 */
#include "daemon/child_process.h"

#include "sys/spawn.h"

namespace stashwick::daemon {

Result<ChildResult> runChild(const ChildSpec& spec, const Context& context,
                             const std::function<void(std::string_view)>& onStdoutLine) {
  sys::Command command{spec.argv, std::nullopt};
  // Leaving env unset for an empty list gives the child this process's environment.
  if (!spec.environment.empty()) command.env = spec.environment;
  sys::CaptureOptions options;
  options.stderrMode = sys::StderrMode::kSeparate;
  options.limit = 32 * 1024 * 1024;
  options.onOutputLine = onStdoutLine;
  options.ownProcessGroup = true;
  options.context = &context;
  options.killGrace = spec.killGrace;
  options.stopSignal = spec.stopSignal;
  auto ran = sys::captureOutput(command, options);
  if (!ran) return fail(ran.error());
  ChildResult result;
  result.exitCode = ran->status.code;
  result.signal = ran->status.signal;
  result.cancelled = ran->cancelled;
  result.stdoutText = std::move(ran->output);
  result.stderrText = std::move(ran->errorOutput);
  return result;
}

}  // namespace stashwick::daemon
