// Start-up of the backend daemon as our managed child (the sidecar), and the
// application's slot that keeps its handle for the whole run.
#pragma once

#include <gio/gio.h>

#include <mutex>
#include <string>
#include <string_view>

#include "app_config.h"
#include "base/error.h"
#include "output_relay.h"

namespace stashwick::desktop {

// Holds the running daemon. Nothing reads it: keeping the process object keeps
// the write end of the daemon's standard input open until we exit, which is
// how the daemon learns that we are gone.
class BackendChildSlot {
 public:
  BackendChildSlot() = default;
  BackendChildSlot(const BackendChildSlot&) = delete;
  BackendChildSlot& operator=(const BackendChildSlot&) = delete;
  ~BackendChildSlot();

  void fill(GSubprocess* child);  // takes a reference
  bool filled();

 private:
  std::mutex mutex_;
  GSubprocess* child_ = nullptr;
};

// The daemon's path: `name` in the directory of the executable at `exePath`.
Result<std::string> sidecarPathFor(std::string_view exePath, std::string_view name);

// The directory of the running program, from /proc/self/exe, joined with `name`.
Result<std::string> sidecarPath(std::string_view name);

// The setup hook: starts the daemon with no arguments, STASHWICK_MANAGED=1 and
// three pipes, fills the slot and relays its output to `write`. Never fails:
// problems are reported through `write` and the program runs on without a
// daemon of its own.
void startSidecar(const AppConfig& config, BackendChildSlot& slot, const RelayWriter& write);

}  // namespace stashwick::desktop
