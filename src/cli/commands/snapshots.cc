// `stashwick snapshots`: lists the daemon's snapshots (filtered and sorted here, as
// a table that fits the terminal), shows one, and puts two side by side. Read only.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/records.h"
#include "cli/cli.h"
#include "cli/commands/commands.h"
#include "cli/commands/snapshot_browse.h"
#include "cli/helpers.h"
#include "client/client.h"
#include "cmdline/command.h"
#include "output/json.h"
#include "output/renderer.h"
#include "output/table.h"

namespace stashwick::cli {

namespace {

// Flags of the list; the sub-commands take none.
struct SnapshotsOptions {
  CLI& cli;
  std::string Tag;      // keep snapshots carrying this tag key
  std::string Path;     // keep snapshots with a path containing this text
  std::string Host;     // keep snapshots of exactly this host
  int64_t Latest = 0;   // keep only the n newest; 0 or less: all
  std::string GroupBy;  // accepted, not acted on
};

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

// The snapshots a list keeps, each held only as what it prints as (its JSON
// text, or its table cells), so a list of any length costs about its printed
// size: the reply itself is never held, nor a record per snapshot.
class SnapshotListing {
 public:
  void add(const Time& time, std::string_view text) {
    if (blocks_.empty() || blocks_.back().size() + text.size() > blocks_.back().capacity()) {
      blocks_.emplace_back().reserve(std::max(kBlockBytes, text.size()));
    }
    std::string& block = blocks_.back();
    entries_.push_back({time, static_cast<uint32_t>(blocks_.size() - 1),
                        static_cast<uint32_t>(block.size()), static_cast<uint32_t>(text.size())});
    block.append(text);
  }

  // Newest first (equal times keep their order), at most `latest` when above 0.
  void sortAndCut(int64_t latest) {
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const Entry& a, const Entry& b) { return a.time.after(b.time); });
    if (latest > 0 && static_cast<uint64_t>(latest) < entries_.size()) {
      entries_.resize(static_cast<size_t>(latest));
    }
  }

  size_t size() const { return entries_.size(); }
  std::string_view text(size_t i) const {
    const Entry& e = entries_[i];
    return std::string_view(blocks_[e.block]).substr(e.offset, e.length);
  }
  const Time& time(size_t i) const { return entries_[i].time; }

 private:
  static constexpr size_t kBlockBytes = size_t{1} << 20;
  struct Entry {
    Time time;
    uint32_t block;
    uint32_t offset;
    uint32_t length;
  };
  std::vector<std::string> blocks_;
  std::vector<Entry> entries_;
};

// Writes through a buffer, a block at a time.
class BufferedWriter {
 public:
  explicit BufferedWriter(std::ostream& out) : out_(out) { buffer_.reserve(kFlushBytes * 2); }
  ~BufferedWriter() { flush(); }
  std::string& buffer() { return buffer_; }
  void maybeFlush() {
    if (buffer_.size() >= kFlushBytes) flush();
  }
  void flush() {
    out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    out_.flush();
    out_.clear();  // write errors are not this command's to report
    buffer_.clear();
  }

 private:
  static constexpr size_t kFlushBytes = size_t{64} << 10;
  std::ostream& out_;
  std::string buffer_;
};

// Fields packed into one text, read back in the order they were written:
// texts as their 4-byte length and their bytes, counts and numbers as their
// bytes.
class Packer {
 public:
  explicit Packer(std::string& out) : out_(out) {}
  template <typename T>
  void number(T value) {
    out_.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  void text(std::string_view value) {
    number(static_cast<uint32_t>(value.size()));
    out_.append(value);
  }

 private:
  std::string& out_;
};

class Unpacker {
 public:
  explicit Unpacker(std::string_view packed) : rest_(packed) {}
  bool empty() const { return rest_.size() < sizeof(uint32_t); }
  template <typename T>
  T number() {
    T value{};
    if (rest_.size() < sizeof value) return value;
    std::memcpy(&value, rest_.data(), sizeof value);
    rest_.remove_prefix(sizeof value);
    return value;
  }
  std::string_view text() {
    const auto length = std::min<size_t>(number<uint32_t>(), rest_.size());
    std::string_view value = rest_.substr(0, length);
    rest_.remove_prefix(length);
    return value;
  }

 private:
  std::string_view rest_;
};

// Table cells packed into one text.
void packCells(std::string& out, const std::vector<std::string_view>& cells) {
  Packer packer(out);
  for (std::string_view cell : cells) packer.text(cell);
}

std::vector<std::string_view> unpackCells(std::string_view packed) {
  std::vector<std::string_view> cells;
  Unpacker unpacker(packed);
  while (!unpacker.empty()) cells.push_back(unpacker.text());
  return cells;
}

// A record for the JSON list: its members but the time, which the listing keeps.
void packRecord(std::string& out, const api::SnapshotResponse& snapshot) {
  Packer packer(out);
  packer.text(snapshot.id);
  packer.text(snapshot.hostname);
  packer.number(static_cast<uint8_t>(snapshot.paths.isNull() ? 0 : 1));
  packer.number(static_cast<uint32_t>(snapshot.paths.size()));
  for (const std::string& path : snapshot.paths) packer.text(path);
  packer.number(static_cast<uint32_t>(snapshot.tags.size()));
  for (const auto& [key, value] : snapshot.tags) {
    packer.text(key);
    packer.text(value);
  }
  packer.number(snapshot.size);
}

// One record as the renderer indents it one level deep (members in record
// order, tags omitted when empty, a null list as null), written straight from
// its packed fields.
void appendRecordJSON(std::string& out, std::string_view packed, const Time& time) {
  Unpacker record(packed);
  out += "{\n    \"id\": ";
  appendJSONString(out, record.text());
  out += ",\n    \"time\": ";
  appendJSONString(out, time.formatRFC3339Nano());
  out += ",\n    \"hostname\": ";
  appendJSONString(out, record.text());
  out += ",\n    \"paths\": ";
  const bool pathsPresent = record.number<uint8_t>() != 0;
  const uint32_t paths = record.number<uint32_t>();
  if (paths > 0) {
    out += '[';
    for (uint32_t i = 0; i < paths; ++i) {
      out += i > 0 ? ",\n      " : "\n      ";
      appendJSONString(out, record.text());
    }
    out += "\n    ]";
  } else {
    out += pathsPresent ? "[]" : "null";
  }
  const uint32_t tags = record.number<uint32_t>();
  if (tags > 0) {
    out += ",\n    \"tags\": {";
    for (uint32_t i = 0; i < tags; ++i) {
      out += i > 0 ? ",\n      " : "\n      ";
      appendJSONString(out, record.text());
      out += ": ";
      appendJSONString(out, record.text());
    }
    out += "\n    }";
  }
  out += ",\n    \"size\": ";
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, record.number<int64_t>());
  out.append(digits, ec == std::errc() ? end : digits);
  out += "\n  }";
}

// The list as JSON, in the renderer's indented form; null, not [], for an
// empty result, as scripts have always seen it.
void writeSnapshotJSON(Renderer& r, const SnapshotListing& listing) {
  BufferedWriter out(r.writer());
  std::string& text = out.buffer();
  if (listing.size() == 0) {
    text += "null\n";
    return;
  }
  text += '[';
  for (size_t i = 0; i < listing.size(); ++i) {
    text += i > 0 ? ",\n  " : "\n  ";
    appendRecordJSON(text, listing.text(i), listing.time(i));
    out.maybeFlush();
  }
  text += "\n]\n";
}

void writeSnapshotTable(CLI& cli, const SnapshotListing& listing,
                        const std::vector<std::string_view>& header) {
  std::vector<int> widths;
  Table::measure(widths, header);
  for (size_t i = 0; i < listing.size(); ++i) Table::measure(widths, unpackCells(listing.text(i)));
  {
    BufferedWriter out(cli.renderer().writer());
    Table::appendLine(out.buffer(), header, widths);
    for (size_t i = 0; i < listing.size(); ++i) {
      Table::appendLine(out.buffer(), unpackCells(listing.text(i)), widths);
      out.maybeFlush();
    }
  }
  cli.printLine();
  cli.printLine(std::to_string(listing.size()) + " snapshot(s)");
}

// Whether the snapshot passes every filter that is set.
bool keepSnapshot(const api::SnapshotResponse& snapshot, const SnapshotsOptions& opts) {
  if (!opts.Tag.empty() && !snapshot.tags.contains(opts.Tag)) return false;
  if (!opts.Path.empty() &&
      std::none_of(snapshot.paths.begin(), snapshot.paths.end(), [&](const std::string& path) {
        return path.find(opts.Path) != std::string::npos;
      })) {
    return false;
  }
  return opts.Host.empty() || snapshot.hostname == opts.Host;
}

// "-" for no tags, else the keys in byte order joined by ", "; values are ignored.
std::string formatTags(const std::map<std::string, std::string>& tags) {
  if (tags.empty()) return "-";
  std::string text;
  for (const auto& [key, value] : tags) {  // std::map keeps byte order
    if (!text.empty()) text += ", ";
    text += key;
  }
  return text;
}

// A path below (or at) the home directory as "~/rest"; otherwise paths longer
// than 30 bytes become "..." and their tail.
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

// "-", the one path shortened, or "~/docs (+2)" for three paths.
std::string formatPaths(const std::vector<std::string>& paths,
                        const std::optional<std::string>& home) {
  if (paths.empty()) return "-";
  std::string text = shortenPath(paths.front(), home);
  if (paths.size() > 1) text += " (+" + std::to_string(paths.size() - 1) + ")";
  return text;
}

Status runSnapshotsList(SnapshotsOptions& opts) {
  CLI& cli = opts.cli;
  Renderer& r = cli.renderer();
  if (auto ok = cli.requireBackend(BackendHint::kShort); !ok) return ok;

  const bool json = r.isJSON();
  const std::optional<std::string> home = cli.home();
  const bool wide = r.terminal().Width >= kWideTableColumns;
  const std::vector<std::string_view> header =
      wide ? std::vector<std::string_view>{"ID", "DATE", "HOST", "TAGS", "PATHS"}
           : std::vector<std::string_view>{"ID", "DATE", "TAGS"};

  // Each record is filtered and packed as it arrives: for JSON its fields, for
  // the table its cells.
  SnapshotListing listing;
  std::string packed;
  auto keep = [&](api::SnapshotResponse&& snapshot) -> Status {
    if (!keepSnapshot(snapshot, opts)) return {};
    packed.clear();
    if (json) {
      packRecord(packed, snapshot);
      listing.add(snapshot.time, packed);
      return {};
    }
    const std::string id = shortSnapshotID(snapshot.id);
    const std::string tags = formatTags(snapshot.tags);
    std::vector<std::string_view> cells;
    std::string date, paths;
    if (wide) {
      date = longDate(snapshot.time);
      paths = formatPaths(snapshot.paths, home);
      cells = {id, date, snapshot.hostname, tags, paths};
    } else {
      date = shortDate(snapshot.time);
      cells = {id, date, tags};
    }
    packCells(packed, cells);
    listing.add(snapshot.time, packed);
    return {};
  };

  Context ctx = cli.GetContext();
  if (auto listed = cli.client().EachSnapshot(ctx, keep); !listed) {
    return wrap("failed to list snapshots", listed.error());
  }
  listing.sortAndCut(opts.Latest);

  if (json) {
    writeSnapshotJSON(r, listing);
    return {};
  }
  if (listing.size() == 0) {
    r.Info("No snapshots found");
    cli.printLine();
    r.Info("Create your first backup with: stashwick backup <path>");
    return {};
  }
  writeSnapshotTable(cli, listing, header);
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

std::unique_ptr<cmdline::Command> newSnapshotsCommand(CLI& cli) {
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
  cmd->setAction(
      [opts](cmdline::Command&, const cmdline::Args&) { return runSnapshotsList(*opts); });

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

}  // namespace

void addSnapshotsCommand(CLI& cli, cmdline::Command& root) {
  root.addCommand(newSnapshotsCommand(cli));
}

}  // namespace stashwick::cli
