#include "cli/commands/snapshots.h"

#include <algorithm>
#include <cstdio>

#include "cli/commands/commands.h"
#include "cli/commands/snapshot_browse.h"
#include "cli/helpers.h"
#include "client/client.h"
#include "output/renderer.h"
#include "output/table.h"

namespace stashwick::cli {

namespace {

constexpr std::string_view kSnapshotsLong =
    "List and manage backup snapshots.\n"
    "\n"
    "A snapshot represents a point-in-time backup of your files.\n"
    "Use subcommands to view details or compare snapshots.";

constexpr std::string_view kSnapshotsExample =
    "  # List all snapshots\n"
    "  stashwick snapshots\n"
    "\n"
    "  # List with filters\n"
    "  stashwick snapshots --tag work --latest 5\n"
    "\n"
    "  # Show snapshot details\n"
    "  stashwick snapshots show abc123de\n"
    "\n"
    "  # Compare two snapshots\n"
    "  stashwick snapshots diff abc123de def456gh";

// Terminals at least this wide get the table with host and paths.
constexpr int kWideTableColumns = 100;
// Paths outside the home directory longer than this are cut at the front.
constexpr size_t kMaxPathBytes = 30;

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The first eight characters of an identifier (all of it when shorter).
std::string shortSnapshotID(std::string_view id) {
  size_t end = 0;
  for (int chars = 0; end < id.size() && chars < 8; ++chars) {
    ++end;
    while (end < id.size() && isContinuationByte(id[end])) ++end;
  }
  return std::string(id.substr(0, end));
}

// "2024-03-09 14:05:00" in the offset the stamp was written with.
std::string longDate(const Time& t) { return t.formatDateTime(); }

// "Mar 09 14:05" in the offset the stamp was written with.
std::string shortDate(const Time& t) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  CivilTime c = t.civil();
  char text[32];
  std::snprintf(text, sizeof text, "%s %02d %02d:%02d", kMonths[(c.month - 1) % 12], c.day, c.hour,
                c.minute);
  return text;
}

void printSnapshotTable(CLI& cli, const std::vector<api::SnapshotResponse>& snapshots) {
  Renderer& r = cli.renderer();
  const std::optional<std::string> home = cli.home();
  const bool wide = r.terminal().Width >= kWideTableColumns;

  TableBuilder table(r);
  if (wide) {
    table.SetHeader({"ID", "DATE", "HOST", "TAGS", "PATHS"});
  } else {
    table.SetHeader({"ID", "DATE", "TAGS"});
  }
  for (const auto& snapshot : snapshots) {
    if (wide) {
      table.Append({shortSnapshotID(snapshot.id), longDate(snapshot.time), snapshot.hostname,
                    formatTags(snapshot.tags), formatPaths(snapshot.paths, home)});
    } else {
      table.Append(
          {shortSnapshotID(snapshot.id), shortDate(snapshot.time), formatTags(snapshot.tags)});
    }
  }
  table.Render();
  cli.printLine();
  cli.printLine(std::to_string(snapshots.size()) + " snapshot(s)");
}

}  // namespace

std::vector<api::SnapshotResponse> filterSnapshots(const std::vector<api::SnapshotResponse>& list,
                                                   const SnapshotsOptions& opts) {
  std::vector<api::SnapshotResponse> kept;
  for (const auto& snapshot : list) {
    if (!opts.Tag.empty() && !snapshot.tags.contains(opts.Tag)) continue;
    if (!opts.Path.empty() &&
        std::none_of(snapshot.paths.begin(), snapshot.paths.end(), [&](const std::string& path) {
          return path.find(opts.Path) != std::string::npos;
        })) {
      continue;
    }
    if (!opts.Host.empty() && snapshot.hostname != opts.Host) continue;
    kept.push_back(snapshot);
  }
  return kept;
}

std::string formatTags(const std::map<std::string, std::string>& tags) {
  if (tags.empty()) return "-";
  std::string text;
  for (const auto& [key, value] : tags) {  // std::map keeps byte order
    if (!text.empty()) text += ", ";
    text += key;
  }
  return text;
}

std::string formatPaths(const std::vector<std::string>& paths,
                        const std::optional<std::string>& home) {
  if (paths.empty()) return "-";
  std::string text = shortenPath(paths.front(), home);
  if (paths.size() > 1) text += " (+" + std::to_string(paths.size() - 1) + ")";
  return text;
}

std::string shortenPath(std::string_view path, const std::optional<std::string>& home) {
  if (home) {
    std::string_view base = *home;
    while (base.size() > 1 && base.back() == '/') base.remove_suffix(1);
    // Only whole directories count: /home/anna is not below /home/ann, and a
    // home of "/" would turn every path into "~...".
    if (base.size() > 1 && path.starts_with(base) &&
        (path.size() == base.size() || path[base.size()] == '/')) {
      return "~" + std::string(path.substr(base.size()));
    }
  }
  if (path.size() <= kMaxPathBytes) return std::string(path);
  // Keep the tail, starting on a whole character.
  size_t start = path.size() - (kMaxPathBytes - 3);
  while (start < path.size() && isContinuationByte(path[start])) ++start;
  return "..." + std::string(path.substr(start));
}

Status runSnapshotsList(SnapshotsOptions& opts) {
  CLI& cli = opts.cli;
  Renderer& r = cli.renderer();
  if (auto ok = cli.requireBackend(BackendHint::kShort); !ok) return ok;

  Context ctx = cli.GetContext();
  auto listed = cli.client().ListSnapshots(ctx);
  if (!listed) return wrap("failed to list snapshots", listed.error());

  std::vector<api::SnapshotResponse> snapshots = filterSnapshots(*listed, opts);
  std::stable_sort(snapshots.begin(), snapshots.end(),
                   [](const api::SnapshotResponse& a, const api::SnapshotResponse& b) {
                     return a.time.after(b.time);
                   });
  if (opts.Latest > 0 && static_cast<uint64_t>(opts.Latest) < snapshots.size()) {
    snapshots.resize(static_cast<size_t>(opts.Latest));
  }

  // Scripts have always seen null, not [], for an empty result.
  Json document = nullptr;
  for (const auto& snapshot : snapshots) document.push_back(Json(snapshot));
  r.Output(document, [&] {
    if (snapshots.empty()) {
      r.Info("No snapshots found");
      cli.printLine();
      r.Info("Create your first backup with: stashwick backup <path>");
      return;
    }
    printSnapshotTable(cli, snapshots);
  });
  return {};
}

Status runSnapshotsShow(CLI& cli, std::string_view id) {
  Renderer& r = cli.renderer();
  if (auto ok = cli.requireBackend(BackendHint::kUnchanged); !ok) return ok;

  Context ctx = cli.GetContext();
  auto snapshot = cli.client().GetSnapshot(ctx, id);
  if (!snapshot) return wrap("failed to get snapshot", snapshot.error());

  r.Output(*snapshot, [&] {
    const std::optional<std::string> home = cli.home();
    r.Heading("Snapshot " + shortSnapshotID(snapshot->id));
    cli.printLine();
    r.KeyValue("Date", longDate(snapshot->time));
    r.KeyValue("Host", snapshot->hostname);
    r.KeyValue("Tags", formatTags(snapshot->tags));
    r.KeyValue("Paths", formatPaths(snapshot->paths, home));
    r.KeyValue("Size", formatBytes(snapshot->size));
    r.KeyValue("Storage", "Hot (instant restore)");
    cli.printLine();
    r.Section("Statistics");
    r.KeyValue("Total size", formatBytes(snapshot->size));
  });
  return {};
}

Status runSnapshotsDiff(CLI& cli, std::string_view first, std::string_view second) {
  return runSnapshotsCompare(cli, first, second);
}

std::unique_ptr<cmdline::Command> newSnapshotsCommand(
    CLI& cli, std::function<Status(SnapshotsOptions&)> run) {
  auto opts = std::make_shared<SnapshotsOptions>(SnapshotsOptions{cli});
  auto cmd = std::make_unique<cmdline::Command>("snapshots", "List and manage snapshots",
                                                std::string(kSnapshotsLong));
  cmd->setExample(std::string(kSnapshotsExample));
  cmdline::FlagSet& flags = cmd->flags();
  flags.stringVar(&opts->Tag, "tag", "", "", "Filter by tag");
  flags.stringVar(&opts->Path, "path", "", "", "Filter by backup path");
  flags.stringVar(&opts->Host, "host", "", "", "Filter by hostname");
  flags.intVar(&opts->Latest, "latest", "", 0, "Show only latest n snapshots");
  flags.stringVar(&opts->GroupBy, "group-by", "", "", "Group snapshots (host, tag, path)");
  cmd->setAction([opts, run](cmdline::Command&, const cmdline::Args&) { return run(*opts); });

  auto show =
      std::make_unique<cmdline::Command>("show <snapshot>", "Show details of a specific snapshot");
  show->setArgs(cmdline::ArgRule::exactly(1));
  show->setAction([&cli](cmdline::Command&, const cmdline::Args& args) {
    return runSnapshotsShow(cli, args[0]);
  });
  cmd->addCommand(std::move(show));

  auto diff = std::make_unique<cmdline::Command>("diff <snapshot1> <snapshot2>",
                                                 "Show differences between snapshots");
  diff->setArgs(cmdline::ArgRule::exactly(2));
  diff->setAction([&cli](cmdline::Command&, const cmdline::Args& args) {
    return runSnapshotsDiff(cli, args[0], args[1]);
  });
  cmd->addCommand(std::move(diff));
  cmd->addCommand(newSnapshotsLsCommand(cli));
  return cmd;
}

void addSnapshotsCommand(CLI& cli, cmdline::Command& root) {
  root.addCommand(newSnapshotsCommand(cli));
}

}  // namespace stashwick::cli
