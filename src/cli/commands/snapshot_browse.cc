/*
 * Looks inside snapshots through the daemon's JSON API: it lists one folder, compares two
 * snapshots, sums up a finished backup, handles the restore-in-place flags and completes paths
 * inside a snapshot. Snapshot ids and paths go through percentEncode before they are placed in
 * request paths. listSnapshotFiles is the shared folder lookup for `snapshots ls` and for shell
 * completion, and it sorts a 404 into an unknown snapshot, a missing path or an unsupported
 * daemon. Names that come from a snapshot pass through printable before they reach the terminal.
 * prepareRestoreLocation rewrites the restore options' target and overwrite fields for a restore
 * in place.
 */
#include "cli/commands/snapshot_browse.h"

#include <algorithm>
#include <cstdint>

#include "base/text.h"
#include "cli/commands/completion.h"
#include "cli/commands/progress.h"
#include "cli/commands/restore.h"
#include "cli/helpers.h"
#include "client/client.h"
#include "output/renderer.h"
#include "output/table.h"

namespace stashwick::cli {

namespace {

constexpr std::string_view kLsLong =
    "List one folder of a snapshot: name, size, modification time and mode of each item.\n"
    "\n"
    "The snapshot is an id, a unique prefix of one, or \"latest\". The path is absolute,\n"
    "as the files were backed up; it defaults to the snapshot's root \"/\".";

constexpr std::string_view kLsExample =
    "  # The top of the latest snapshot\n"
    "  stashwick snapshots ls latest\n"
    "\n"
    "  # One folder, as JSON\n"
    "  stashwick snapshots ls abc123de /home/ann/docs --json";

// Go's os.FileMode bits, as restic reports modes.
constexpr uint64_t kGoModeDir = uint64_t{1} << 31;
constexpr uint64_t kGoModeSymlink = uint64_t{1} << 27;

// Cuts by bytes, so an id shorter than eight bytes is returned whole.
std::string shortId(std::string_view id) { return std::string(id.substr(0, 8)); }

// A name from the snapshot may hold anything a file name can, control characters
// included; they must not reach the terminal.
std::string printable(std::string_view text) {
  std::string out;
  // Invalid UTF-8 is repaired first. Then each byte below space, and DEL, becomes '?'. Bytes of
  // multibyte characters are 0x80 or above and pass through, so "a\tb" prints as "a?b".
  for (char c : toValidUtf8(text)) {
    out += static_cast<unsigned char>(c) < ' ' || c == 0x7f ? '?' : c;
  }
  return out;
}

// A zero time means the daemon gave none, and it shows as "-".
std::string dateOrDash(const Time& t) { return t.isZero() ? "-" : t.formatDateTime(); }

bool isAbsolute(std::string_view path) { return path.starts_with('/'); }

Error notSupported(std::string_view what) {
  return Error(std::string(what) +
               " is not supported by this daemon (it has no such endpoint; update "
               "stashwick-backend)");
}

Result<api::SnapshotFilesResponse> getFiles(CLI& cli, const Context& ctx, std::string_view snapshot,
                                            std::string_view dir) {
  api::SnapshotFilesResponse out;
  // The directory keeps its slashes while the snapshot id is encoded whole, so "/home/ann docs" is
  // sent as "/home/ann%20docs".
  const std::string path =
      "/api/v1/snapshots/" + percentEncode(snapshot) + "/files?path=" + percentEncode(dir, true);
  // The error passes through unchanged so that listSnapshotFiles can still recognise a 404.
  if (auto s = cli.client().GetJSON(ctx, path, out); !s) return fail(s.error());
  return out;
}

}  // namespace

std::string percentEncode(std::string_view text, bool keepSlash) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Iterating as unsigned char keeps bytes above 0x7F non-negative, both for isalnum and for the
  // hex index.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' ||
        (keepSlash && c == '/')) {
      out += static_cast<char>(c);
    } else {
      // Every other byte becomes '%' and two uppercase hex digits: a space gives "%20", and "/"
      // without keepSlash gives "%2F".
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

Result<api::SnapshotFilesResponse> listSnapshotFiles(CLI& cli, const Context& ctx,
                                                     std::string_view snapshot,
                                                     std::string_view dir) {
  auto listed = getFiles(cli, ctx, snapshot, dir);
  // Success, and every error other than 404, returns at once; only a 404 needs sorting out.
  if (listed || !IsNotFound(listed.error())) return listed;
  // 404 means an unknown snapshot, a path not in it, or a daemon without the endpoint.
  // The root of a snapshot that exists always lists, so ask about those two.
  if (dir != "/") {
    auto root = getFiles(cli, ctx, snapshot, "/");
    // If the root lists, or fails for some other reason, the first 404 is returned as it is and is
    // read as a path missing from the snapshot.
    if (root || !IsNotFound(root.error())) return listed;
  }
  // Both listings gave 404, or the root was the one asked. If the snapshot itself resolves, the
  // files endpoint is what is missing. Any failure here returns the first listing's error.
  auto known = cli.client().GetSnapshot(ctx, percentEncode(snapshot));
  if (known) return fail(notSupported("listing snapshot contents"));
  return listed;
}

std::string formatMode(const api::SnapshotEntry& entry) {
  // Text from the daemon is shown as it came, with control bytes masked.
  if (entry.mode.is_string()) return printable(entry.mode.get<std::string>());
  char type = '-';
  if (entry.type == "dir") type = 'd';
  if (entry.type == "symlink") type = 'l';
  if (entry.type == "other") type = '?';
  // A mode that is neither text nor an integer keeps the type letter and shows nine '?'.
  if (!entry.mode.is_number_unsigned() && !entry.mode.is_number_integer()) {
    return std::string(1, type) + "?????????";
  }
  const uint64_t mode = entry.mode.get<uint64_t>();
  // The Go mode bits are consulted only when the daemon gave no type; if both bits are set, the
  // symlink wins.
  if (entry.type.empty()) {
    if (mode & kGoModeDir) type = 'd';
    if (mode & kGoModeSymlink) type = 'l';
  }
  std::string text(1, type);
  static constexpr char kLetters[] = "rwxrwxrwx";
  // Bits 8 down to 0 map to rwxrwxrwx, so mode 0755 (493) gives "rwxr-xr-x", and with type "dir"
  // it gives "drwxr-xr-x".
  for (int bit = 0; bit < 9; ++bit) text += (mode & (1u << (8 - bit))) ? kLetters[bit] : '-';
  return text;
}

// ---- snapshots ls --------------------------------------------------------------

Status runSnapshotsLs(SnapshotsLsOptions& opts) {
  CLI& cli = opts.cli;
  Renderer& r = cli.renderer();
  const std::string& snapshot = opts.args.at(0);
  const std::string dir = opts.args.size() > 1 ? opts.args[1] : "/";
  // This is checked before the daemon is contacted, so a relative path fails without any request.
  if (!isAbsolute(dir)) {
    return fail("path must be absolute, as it was backed up (for example /home/ann/docs): " +
                quote(dir));
  }
  if (auto ok = cli.requireBackend(BackendHint::kShort); !ok) return ok;

  Context ctx = cli.GetContext();
  auto listed = listSnapshotFiles(cli, ctx, snapshot, cleanPath(dir));
  if (!listed) return wrap("failed to list snapshot contents", listed.error());

  // The whole reply goes to the renderer; the callback draws only the human-readable table.
  r.Output(*listed, [&] {
    r.Heading("Snapshot " + shortId(listed->snapshotId) + ": " + printable(listed->path));
    cli.printLine();
    // An empty folder prints a note instead of a table with only a header.
    if (listed->entries.empty()) {
      r.Info("Empty folder");
      return;
    }
    TableBuilder table(r);
    table.SetHeader({"MODE", "SIZE", "MODIFIED", "NAME"});
    for (const api::SnapshotEntry& entry : listed->entries) {
      // Folders show "-" for size and get a trailing "/" on their name.
      const bool dirEntry = entry.type == "dir";
      table.Append({formatMode(entry), dirEntry ? "-" : formatBytes(entry.size),
                    dateOrDash(entry.mtime), printable(entry.name) + (dirEntry ? "/" : "")});
    }
    table.Render();
    cli.printLine();
    cli.printLine(std::to_string(listed->entries.size()) + " item(s)");
  });
  return {};
}

std::unique_ptr<cmdline::Command> newSnapshotsLsCommand(CLI& cli) {
  // The options live in a shared_ptr captured by the action, so they outlive this function and are
  // refilled with the arguments on each run.
  auto opts = std::make_shared<SnapshotsLsOptions>(SnapshotsLsOptions{cli});
  auto cmd = std::make_unique<cmdline::Command>(
      "ls <snapshot> [path]", "List the files in a snapshot folder", std::string(kLsLong));
  cmd->setExample(std::string(kLsExample));
  // The snapshot and an optional folder; runSnapshotsLs defaults the folder to "/".
  cmd->setArgs(cmdline::ArgRule::between(1, 2));
  cmd->setAction([opts](cmdline::Command&, const cmdline::Args& args) {
    opts->args = args;
    return runSnapshotsLs(*opts);
  });
  return cmd;
}

// ---- snapshots diff ------------------------------------------------------------

namespace {

void printDiffEntries(CLI& cli, std::string_view mark,
                      const std::vector<api::SnapshotDiffEntry>& entries) {
  for (const auto& entry : entries) {
    std::string line = "  " + std::string(mark) + " " + printable(entry.path);
    // A directory path gets one trailing slash, never two.
    if (entry.type == "dir" && !line.ends_with('/')) line += '/';
    // Sizes are added only for non-directories with a size above zero.
    if (entry.type != "dir" && entry.size > 0) line += "  (" + formatBytes(entry.size) + ")";
    cli.printLine(line);
  }
}

}  // namespace

Status runSnapshotsCompare(CLI& cli, std::string_view first, std::string_view second) {
  Renderer& r = cli.renderer();
  if (auto ok = cli.requireBackend(BackendHint::kUnchanged); !ok) return ok;

  // One deadline for every request.
  Context ctx = cli.GetContext();
  // Each side is fetched first, so an unknown snapshot fails with its own name before the diff
  // request. The diff route is then built from the ids the daemon returned, not from what the user
  // typed.
  auto one = cli.client().GetSnapshot(ctx, percentEncode(first));
  if (!one) return wrap("failed to get snapshot " + std::string(first), one.error());
  auto two = cli.client().GetSnapshot(ctx, percentEncode(second));
  if (!two) return wrap("failed to get snapshot " + std::string(second), two.error());

  api::SnapshotDiffResponse diff;
  const std::string path =
      "/api/v1/snapshots/" + percentEncode(one->id) + "/diff/" + percentEncode(two->id);
  if (auto s = cli.client().GetJSON(ctx, path, diff); !s) {
    // Both snapshots exist, so a 404 can only mean the route is missing.
    if (IsNotFound(s.error())) return fail(notSupported("comparing snapshots"));
    return wrap("failed to compare snapshots", s.error());
  }

  r.Output(diff, [&] {
    // The heading keeps the user's words, while the lines below show the daemon's full ids and
    // times.
    r.Heading("Diff: " + std::string(first) + " → " + std::string(second));
    cli.printLine();
    r.KeyValue("Snapshot 1", one->id + " (" + one->time.formatDateTime() + ")");
    r.KeyValue("Snapshot 2", two->id + " (" + two->time.formatDateTime() + ")");
    cli.printLine();
    const api::SnapshotDiffSummary& sum = diff.summary;
    r.KeyValue("Added", std::to_string(sum.added) + " (" + formatBytes(sum.bytesAdded) + ")");
    r.KeyValue("Removed", std::to_string(sum.removed) + " (" + formatBytes(sum.bytesRemoved) + ")");
    r.KeyValue("Changed", std::to_string(sum.changed));
    // Identical snapshots stop after the counts, with no entry lists.
    if (sum.added + sum.removed + sum.changed == 0) {
      cli.printLine();
      r.Info("The snapshots hold the same files");
      return;
    }
    // Without --verbose, only the summary counts are printed.
    if (!r.verbose()) {
      cli.printLine();
      r.Info("Use --verbose to list every path");
      return;
    }
    cli.printLine();
    // Added, removed and changed entries print in that order, marked +, - and M.
    printDiffEntries(cli, "+", diff.added);
    printDiffEntries(cli, "-", diff.removed);
    printDiffEntries(cli, "M", diff.changed);
  });
  return {};
}

// ---- backup summary ------------------------------------------------------------

void printBackupSummary(CLI& cli, const api::JobResponse& job) {
  Renderer& r = cli.renderer();
  // A missing snapshot_id becomes an empty string, which still goes into the JSON and suppresses
  // the text details.
  const std::string snapshotId = job.metadataText("snapshot_id").value_or("");
  api::Json summary = api::Json::object();
  summary["job_id"] = job.id;
  summary["status"] = job.status;
  summary["snapshot_id"] = snapshotId;
  // The JSON carries six counters from the job metadata; the two totals appear only there, not in
  // the text lines.
  for (const char* key : {"files_new", "files_changed", "files_unmodified", "data_added",
                          "total_files_processed", "total_bytes_processed"}) {
    summary[key] = metadataCount(job, key);
  }
  r.Output(summary, [&] {
    r.Success("Backup complete!");
    // A daemon that does not report what it stored leaves the summary out.
    if (snapshotId.empty()) return;
    cli.printLine();
    r.KeyValue("Snapshot", snapshotId);
    r.KeyValue("Files", std::to_string(metadataCount(job, "files_new")) + " new, " +
                            std::to_string(metadataCount(job, "files_changed")) + " changed, " +
                            std::to_string(metadataCount(job, "files_unmodified")) + " unchanged");
    r.KeyValue("Data added", formatBytes(metadataCount(job, "data_added")));
  });
}

// ---- restore locations ---------------------------------------------------------

void addRestoreLocationFlags(cmdline::Command& cmd, RestoreOptions& opts) {
  cmdline::FlagSet& flags = cmd.flags();
  flags.boolVar(&opts.ToOriginal, "to-original", "", false,
                "Restore the items to where they were backed up from (overwrites them)");
  flags.boolVar(&opts.Yes, "yes", "y", false, "Do not ask before overwriting with --to-original");
  // The lambda keeps a pointer to the command, so the command must still exist whenever
  // targetGiven is called.
  cmdline::Command* command = &cmd;
  // This is evaluated later, after parsing, to ask whether --target was set.
  // prepareRestoreLocation treats an unset function as not given.
  opts.targetGiven = [command] { return command->flags().changed("target"); };
}

Result<bool> prepareRestoreLocation(RestoreOptions& opts) {
  // Without --to-original, the options are left untouched and the restore goes ahead.
  if (!opts.ToOriginal) return true;
  if (opts.targetGiven && opts.targetGiven()) {
    return fail("--to-original and --target cannot be used together");
  }
  // Confirmed (by --yes or on the terminal), the restore replaces what is there: without
  // overwrite the daemon would refuse at the first existing file.
  opts.Target = "/";
  opts.Overwrite = true;
  CLI& cli = opts.cli;
  // --yes skips the prompt, with the target and overwrite already set above.
  if (opts.Yes) return true;
  // With no terminal to ask on, only --yes can confirm.
  if (!cli.inIsTerminal()) {
    return fail(
        "restoring to the original location overwrites existing files; pass --yes to confirm "
        "when not running on a terminal");
  }
  // args[0] is the snapshot and any later words are the items to restore, so args must hold at
  // least the snapshot here.
  const std::vector<std::string> items(opts.args.begin() + 1, opts.args.end());
  Renderer& r = cli.renderer();
  if (items.empty()) {
    r.Warning("Every file of snapshot " + opts.args.at(0) +
              " will be written back to its original location.");
  } else {
    r.Warning("These items will be written back to their original location:");
    for (const auto& item : items) cli.printLine("  " + printable(item));
  }
  r.Warning("Existing files there will be overwritten.");
  // The prompt defaults to no, so just pressing Enter declines. A prompt failure is an error,
  // while a refusal is false.
  auto answer = cli.prompter().Confirm("Restore in place?", false);
  if (!answer) return wrap("prompt error", answer.error());
  if (!*answer) r.Info("Restore cancelled; nothing was changed");
  return *answer;
}

void printRestoreLocations(CLI& cli, const api::RestoreRequest& request) {
  Renderer& r = cli.renderer();
  // Trailing slashes are stripped next, keeping a lone "/", so the joins below never double a
  // slash.
  std::string target = cleanPath(request.target);
  while (target.size() > 1 && target.ends_with('/')) target.pop_back();
  // landed makes the original path absolute and puts it under the target: target "/restore" with
  // "home/ann/docs" gives "/restore/home/ann/docs", and target "/" leaves the path unchanged.
  auto landed = [&](std::string_view original) {
    std::string path(original);
    if (!path.starts_with('/')) path.insert(0, "/");
    return target == "/" ? path : target + path;
  };
  // No listed paths means the whole snapshot was restored, and that is reported on one line.
  if (request.paths.empty()) {
    r.KeyValue("Restored to", target == "/"
                                  ? "original locations"
                                  : printable(target) + " (each item under its original path)");
    return;
  }
  for (const std::string& path : request.paths) {
    // One line is printed per requested path, each cleaned before it is placed under the target.
    r.KeyValue("Restored to", printable(landed(cleanPath(path))));
  }
}

// ---- completion ----------------------------------------------------------------

cmdline::CompletionFunc snapshotPathCompletion(CLI& cli, int maxPaths) {
  cmdline::CompletionFunc snapshots = restoreSnapshotCompletion(cli);
  // cli is captured by reference, so it must outlive the returned function; the snapshot completer
  // is copied in.
  return [&cli, maxPaths, snapshots](cmdline::Command& cmd, const cmdline::Args& given,
                                     std::string_view word) -> std::vector<std::string> {
    // The first word is the snapshot, completed by restoreSnapshotCompletion.
    if (given.empty()) return snapshots(cmd, given, word);
    // given includes the snapshot, so with maxPaths 1 the given words ["abc", "/x"] have size 2 >
    // 1, and no further path is completed.
    if (maxPaths >= 0 && given.size() > static_cast<size_t>(maxPaths)) return {};
    // Without a known daemon address, nothing is requested.
    if (cli.backendURL().empty()) return {};
    // Only absolute paths are completed; an empty word starts from the root.
    if (!word.empty() && !word.starts_with('/')) return {};
    const size_t slash = word.rfind('/');
    // The folder to list is the word up to its last slash: "/home/an" lists "/home", while "/ho"
    // and "" list "/".
    const std::string dir =
        slash == std::string_view::npos || slash == 0 ? "/" : std::string(word.substr(0, slash));
    // Completion uses its own short deadline instead of the command's context.
    Context ctx = Context::withTimeout(kCompletionTimeout);
    auto listed = listSnapshotFiles(cli, ctx, given[0], dir);
    // Any failure, an unsupported daemon included, yields no candidates rather than an error.
    if (!listed) return {};
    std::vector<std::string> candidates;
    for (const api::SnapshotEntry& entry : listed->entries) {
      // Candidates are full paths from the root. Folders get a trailing "/" below so that
      // completion can keep descending.
      std::string path = (dir == "/" ? "" : dir) + "/" + entry.name;
      // A shell cannot take such a word back as one argument.
      if (std::any_of(path.begin(), path.end(),
                      [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7f; })) {
        continue;
      }
      if (entry.type == "dir") path += '/';
      candidates.push_back(path);
    }
    return candidates;
  };
}

}  // namespace stashwick::cli
