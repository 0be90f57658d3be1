/*
 * Builds restic's argument lists for backup, restore, forget, check and unlock from checked
 * requests, and repeats restic's include and exclude matching so a restore's selection can be
 * predicted. Pattern and path are split into components, each "**" is expanded into runs of "*",
 * and the result is tried at each allowed offset with fnmatch per component; restoreSelects runs
 * that matcher over excludes, then escaped paths and includes.
 */
#include "daemon/restic_args.h"

#include <fnmatch.h>

#include <algorithm>

namespace stashwick::daemon {
namespace {

// A path or pattern as its components; an absolute one starts with "/".
std::vector<std::string> components(std::string_view text) {
  // A leading slash becomes a "/" component; empty parts and "." are dropped, so
  // "/home//u/./docs/" gives "/", "home", "u", "docs".
  std::vector<std::string> out;
  if (text.starts_with('/')) out.emplace_back("/");
  size_t at = 0;
  while (at <= text.size()) {
    size_t slash = text.find('/', at);
    if (slash == std::string_view::npos) slash = text.size();
    std::string_view part = text.substr(at, slash - at);
    if (!part.empty() && part != ".") out.emplace_back(part);
    at = slash + 1;
  }
  return out;
}

bool componentMatches(const std::string& pattern, const std::string& name) {
  // The root marker matches only itself; with no fnmatch flags, "*" also matches names starting
  // with a dot.
  if (pattern == "/" || name == "/") return pattern == name;
  return ::fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
}

// The pattern (without "**") against the path components, as restic tries it: at every
// offset (only the first when the pattern is absolute); the path may go on after the match.
bool matchAt(const std::vector<std::string>& pattern, const std::vector<std::string>& path) {
  // This check also stops an empty path before path.front() is read.
  if (pattern.empty() || pattern.size() > path.size()) return false;
  size_t minOffset = 0;
  size_t maxOffset = path.size() - pattern.size();
  if (pattern.front() == "/") {
    maxOffset = 0;
  } else if (path.front() == "/") {
    minOffset = 1;
  }
  // Offsets run from the last that fits down to minOffset; for "docs" against "/", "home", "u",
  // "docs", "a.txt" they start at 4 and stop at 3, never reaching 0 since a relative pattern skips
  // the root marker.
  for (size_t offset = maxOffset + 1; offset-- > minOffset;) {
    bool all = true;
    for (size_t i = 0; i < pattern.size() && all; ++i) {
      all = componentMatches(pattern[i], path[offset + i]);
    }
    if (all) return true;
  }
  return false;
}

bool matchExpanding(std::vector<std::string> pattern, const std::vector<std::string>& path) {
  auto star = std::find(pattern.begin(), pattern.end(), "**");
  if (star == pattern.end()) return matchAt(pattern, path);
  // "**" becomes zero, one, ... single-component wildcards.
  size_t at = static_cast<size_t>(star - pattern.begin());
  pattern.erase(pattern.begin() + static_cast<std::ptrdiff_t>(at));
  for (size_t extra = 0; pattern.size() + extra <= path.size(); ++extra) {
    std::vector<std::string> expanded = pattern;
    expanded.insert(expanded.begin() + static_cast<std::ptrdiff_t>(at), extra, "*");
    if (matchExpanding(expanded, path)) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> backupArguments(const BackupFlags& flags) {
  std::vector<std::string> args = {"backup", "--json"};
  if (flags.excludeCaches) args.push_back("--exclude-caches");
  if (flags.oneFileSystem) args.push_back("--one-file-system");
  for (const std::string& pattern : flags.excludes) args.push_back("--exclude=" + pattern);
  for (const std::string& tag : flags.tags) args.push_back("--tag=" + tag);
  // The "--" ends the options, so a path starting with "-" stays a path.
  args.push_back("--");
  args.insert(args.end(), flags.paths.begin(), flags.paths.end());
  return args;
}

std::optional<std::string> unsupportedRestore(const RestoreFlags& flags) {
  // Only the first problem is reported, in this order; overwrite is not looked at.
  if (flags.noOwnership) {
    return "restic cannot leave file ownership out of a restore (--no-ownership): it restores "
           "the owners recorded in the snapshot when the daemon runs as root, and the daemon's "
           "own user otherwise";
  }
  if (flags.noPermissions) {
    return "restic cannot leave file permissions out of a restore (--no-permissions): it "
           "always restores the permissions recorded in the snapshot";
  }
  if (!flags.paths.empty() && !flags.includes.empty()) {
    return "restic cannot combine selected paths with include patterns: it would restore "
           "whatever matches either; give the paths alone, or patterns alone (for example "
           "--include '/home/me/docs/**/*.pdf')";
  }
  return std::nullopt;
}

std::vector<std::string> restoreArguments(const RestoreFlags& flags) {
  std::vector<std::string> args = {"restore", "--target=" + flags.target};
  // Paths and includes end up as the same --include flags, which is why unsupportedRestore refuses
  // to mix them.
  for (const std::string& path : flags.paths) args.push_back("--include=" + escapePattern(path));
  for (const std::string& pattern : flags.includes) args.push_back("--include=" + pattern);
  for (const std::string& pattern : flags.excludes) args.push_back("--exclude=" + pattern);
  if (flags.verify) args.push_back("--verify");
  args.push_back("--");
  args.push_back(flags.snapshot);
  return args;
}

std::string escapePattern(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    // "a[1].txt" becomes "a\[1\].txt".
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

bool patternMatches(std::string_view pattern, std::string_view path) {
  std::vector<std::string> parts = components(pattern);
  // A pattern with no components, such as "" or ".", matches nothing.
  if (parts.empty()) return false;
  return matchExpanding(std::move(parts), components(path));
}

bool restoreSelects(const RestoreFlags& flags, std::string_view path) {
  // Excludes win over any path or include; with neither paths nor includes, every item not
  // excluded is selected.
  for (const std::string& pattern : flags.excludes) {
    if (patternMatches(pattern, path)) return false;
  }
  if (flags.paths.empty() && flags.includes.empty()) return true;
  for (const std::string& item : flags.paths) {
    if (patternMatches(escapePattern(item), path)) return true;
  }
  for (const std::string& pattern : flags.includes) {
    if (patternMatches(pattern, path)) return true;
  }
  return false;
}

std::vector<std::string> forgetArguments(const Retention& retention, bool keepLastDay, bool prune,
                                         const std::optional<ForgetPolicy>& policy) {
  std::vector<std::string> args = {"forget", "--json"};
  if (policy) {
    // A policy replaces the stored retention; counts of zero or less are left out, so last 3 and
    // daily 7 give only "--keep-last=3" and "--keep-daily=7".
    const std::pair<const char*, int64_t> counts[] = {
        {"--keep-last=", policy->last},     {"--keep-daily=", policy->daily},
        {"--keep-weekly=", policy->weekly}, {"--keep-monthly=", policy->monthly},
        {"--keep-yearly=", policy->yearly},
    };
    for (const auto& [flag, count] : counts) {
      if (count > 0) args.push_back(flag + std::to_string(count));
    }
    for (const std::string& tag : policy->tags) args.push_back("--keep-tag=" + tag);
  } else {
    args.insert(
        args.end(),
        {"--keep-within-daily=" + retention.daily, "--keep-within-weekly=" + retention.weekly,
         "--keep-within-monthly=" + retention.monthly, "--keep-within-yearly=" + retention.yearly});
  }
  // Added under either branch, so the last day's snapshots survive any policy.
  if (keepLastDay) args.push_back("--keep-within=24h");
  if (prune) args.push_back("--prune");
  return args;
}

std::vector<std::string> forgetPreviewArguments(const Retention& retention, bool keepLastDay,
                                                const std::optional<ForgetPolicy>& policy) {
  std::vector<std::string> args = forgetArguments(retention, keepLastDay, false, policy);
  // --no-lock goes before "forget", among restic's global options; prune is passed as false, so
  // the dry run never carries --prune.
  args.insert(args.begin(), "--no-lock");
  args.push_back("--dry-run");
  return args;
}

std::vector<std::string> checkArguments(const CheckFlags& flags) {
  std::vector<std::string> args = {"check"};
  // readData wins; a subset is passed only when not all data is read.
  if (flags.readData) {
    args.push_back("--read-data");
  } else if (!flags.readDataSubset.empty()) {
    args.push_back("--read-data-subset=" + flags.readDataSubset);
  }
  return args;
}

std::vector<std::string> unlockArguments(bool removeAll) {
  if (removeAll) return {"unlock", "--remove-all"};
  return {"unlock"};
}

}  // namespace stashwick::daemon
