// `stashwick backup`: asks the daemon to back up files and directories, then follows
// the job until it ends, with a one-line percentage display on a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/records.h"
#include "base/duration.h"
#include "cli/cli.h"
#include "cli/commands/progress.h"
#include "cmdline/command.h"

namespace stashwick::cli {

struct BackupOptions {
  CLI& cli;
  std::vector<std::string> Exclude;
  std::string ExcludeFile;
  bool ExcludeCaches = true;
  bool OneFileSystem = false;
  std::vector<std::string> Tags;
  bool DryRun = false;
  bool Stdin = false;
  std::string StdinFilename;
  std::vector<std::string> args;
};

// Polls may fail now and then; a daemon that has not answered any poll for this
// long has most likely gone away, and the command stops waiting for it.
inline constexpr Nanos kBackupUnansweredLimit = std::chrono::minutes(1);
// Overrides kBackupUnansweredLimit (a duration such as "2s"); for tests.
inline constexpr std::string_view kBackupUnansweredLimitEnv = "STASHWICK_BACKUP_UNANSWERED_LIMIT";

// One poll of the job, as the display and the state see it.
struct BackupSample {
  std::string jobId;
  std::string status;
  int64_t percent = 0;
  int64_t bytesDone = 0;
  int64_t filesDone = 0;
};

// What one run keeps while following its job.
class backupProgressState {
 public:
  backupProgressState(Renderer& renderer, std::optional<progressDisplay> display);

  // Shows the sample's percentage (when there is a display) and keeps its counts.
  void handleProgress(const BackupSample& sample);

  std::optional<progressDisplay>& display() { return display_; }
  int64_t lastBytes() const { return lastBytes_; }
  int64_t lastFiles() const { return lastFiles_; }

 private:
  Renderer& renderer_;
  std::optional<progressDisplay> display_;
  std::chrono::steady_clock::time_point startedAt_;
  int64_t lastBytes_ = 0;
  int64_t lastFiles_ = 0;
};

// The request the options and arguments make: paths from the arguments (and,
// with --stdin, standard input) made absolute against the working directory,
// patterns from --exclude and --exclude-file. Fails before anything is sent
// for an unreadable exclude file, --stdin-filename, or an empty --stdin list.
Result<api::BackupRequest> buildBackupRequest(BackupOptions& opts);

// Exclude patterns of an --exclude-file text: one per line, surrounding blanks
// trimmed, blank lines and "#" comments skipped.
std::vector<std::string> parseExcludePatterns(std::string_view text);

Status runBackup(BackupOptions& opts);
Status runBackupDryRun(CLI& cli, const api::BackupRequest& request);
Status streamBackupProgress(CLI& cli, const Context& deadline, const std::string& jobId);

std::unique_ptr<cmdline::Command> newBackupCommand(CLI& cli);

}  // namespace stashwick::cli
