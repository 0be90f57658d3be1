// restic's maintenance commands: check, unlock and the preview of a forget.
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "base/text.h"
#include "daemon/restic.h"

namespace stashwick::daemon {
namespace {

using Json = nlohmann::json;

std::vector<std::string> texts(const Json& j, const char* key) {
  std::vector<std::string> out;
  auto it = j.find(key);
  if (it == j.end() || !it->is_array()) return out;
  for (const Json& item : *it) {
    if (item.is_string()) out.push_back(item.get<std::string>());
  }
  return out;
}

std::optional<SnapshotInfo> snapshotOf(const Json& item) {
  if (!item.is_object()) return std::nullopt;
  SnapshotInfo info;
  info.id = item.value("id", std::string());
  if (info.id.empty()) return std::nullopt;
  info.hostname = item.value("hostname", std::string());
  info.paths = texts(item, "paths");
  info.tags = texts(item, "tags");
  if (auto t = parseRFC3339(item.value("time", std::string()))) info.time = *t;
  return info;
}

}  // namespace

ForgetPreview parseForgetGroups(std::string_view stdoutText) {
  ForgetPreview preview;
  // With no snapshots at all restic prints nothing (and succeeds): nothing to keep or remove.
  if (trimSpace(stdoutText).empty()) {
    preview.valid = true;
    return preview;
  }
  // The JSON list of groups is one line; restic prints nothing else on standard output here.
  for (const std::string& line : split(stdoutText, "\n")) {
    Json groups = Json::parse(line, nullptr, false);
    if (!groups.is_array()) continue;
    preview.valid = true;
    for (const Json& group : groups) {
      if (!group.is_object()) continue;
      // restic lists the reasons in the order of the kept snapshots.
      const Json* reasons = nullptr;
      if (auto r = group.find("reasons"); r != group.end() && r->is_array()) reasons = &*r;
      if (auto keep = group.find("keep"); keep != group.end() && keep->is_array()) {
        for (size_t i = 0; i < keep->size(); ++i) {
          auto info = snapshotOf((*keep)[i]);
          if (!info) continue;
          ForgetPreview::Kept kept{std::move(*info), {}};
          if (reasons && i < reasons->size() && (*reasons)[i].is_object()) {
            kept.reasons = texts((*reasons)[i], "matches");
          }
          preview.keep.push_back(std::move(kept));
        }
      }
      if (auto remove = group.find("remove"); remove != group.end() && remove->is_array()) {
        for (const Json& item : *remove) {
          if (auto info = snapshotOf(item)) preview.remove.push_back(std::move(*info));
        }
      }
    }
    break;
  }
  return preview;
}

std::optional<int> checkProgress(std::string_view line, bool readsData) {
  // "[0:03] 42.50%  17 / 40 packs": the structure pass counts snapshots, the data pass packs.
  line = trimSpace(line);
  if (!line.starts_with('[')) return std::nullopt;
  size_t close = line.find(']');
  size_t percent = line.find('%');
  if (close == std::string_view::npos || percent == std::string_view::npos || percent < close) {
    return std::nullopt;
  }
  std::string number(trimSpace(line.substr(close + 1, percent - close - 1)));
  char* end = nullptr;
  double value = std::strtod(number.c_str(), &end);
  if (number.empty() || end != number.c_str() + number.size() || value < 0 || value > 100) {
    return std::nullopt;
  }
  bool packs = line.ends_with("packs");
  if (!packs && !line.ends_with("snapshots")) return std::nullopt;
  // The job is at 10% when restic starts: the structure pass takes it to 95% (40% when the
  // data is read afterwards), the data pass from there to 95%.
  double from = packs ? 40 : 10;
  double to = (packs || !readsData) ? 95 : 40;
  return static_cast<int>(from + (to - from) * value / 100);
}

Status Restic::check(const Context& ctx, const CheckFlags& flags,
                     const std::function<void(int)>& onProgress) const {
  const bool readsData = flags.readData || !flags.readDataSubset.empty();
  auto onLine = [&](std::string_view line) {
    if (!onProgress) return;
    if (auto pct = checkProgress(line, readsData)) onProgress(*pct);
  };
  auto r = run(ctx, checkArguments(flags), onLine);
  if (!r) return std::unexpected(r.error());
  if (!r->child.succeeded() && saysLocked(r->child.stderrText)) {
    // A restic that could not remove its lock (its repository server went away, it was
    // killed) leaves it behind; `unlock` removes only such stale locks, never the lock of a
    // restic that still runs.
    if (unlock(ctx)) {
      r = run(ctx, checkArguments(flags), onLine);
      if (!r) return std::unexpected(r.error());
    }
  }
  if (r->child.succeeded()) return {};
  if (saysLocked(r->child.stderrText)) {
    return fail(
        "repository check failed: the repository is in use by another restic process, "
        "nothing was checked: " +
        resticFailure(r->child));
  }
  std::string findings = checkFindings(r->child.stderrText);
  if (findings.empty()) return fail("repository check failed: " + resticFailure(r->child));
  return fail("repository check failed: the repository is damaged: " + findings);
}

std::string checkFindings(const std::string& stderrText) {
  // restic names each fault on a line of its own ("error for tree 1234abcd:"), its detail
  // indented below; the closing "Fatal: repository contains errors" adds nothing.
  std::vector<std::string> findings;
  size_t more = 0;
  for (const std::string& raw : split(stderrText, "\n")) {
    std::string line(trimSpace(raw));
    if (line.empty() || line.starts_with("Fatal: repository contains errors") ||
        line.starts_with("using temporary cache") || line.starts_with("[")) {
      continue;
    }
    bool detail = raw.starts_with(" ") || raw.starts_with("\t");
    if (detail) {
      if (more == 0 && !findings.empty() && findings.back().size() < 400) {
        findings.back() += " " + toValidUtf8(line);
      }
      continue;
    }
    if (findings.size() < 3) {
      findings.push_back(toValidUtf8(line));
    } else {
      ++more;
    }
  }
  std::string out;
  for (const std::string& f : findings) out += (out.empty() ? "" : "; ") + f;
  if (more > 0) out += " (and " + std::to_string(more) + " more)";
  return out;
}

Status Restic::unlock(const Context& ctx, bool removeAll) const {
  return runChecked(ctx, removeAll ? "removing all locks" : "removing stale locks",
                    unlockArguments(removeAll));
}

Result<ForgetPreview> Restic::forgetPreview(const Context& ctx, const Retention& retention,
                                            bool keepLastDay,
                                            const std::optional<ForgetPolicy>& policy) const {
  auto r = run(ctx, forgetPreviewArguments(retention, keepLastDay, policy));
  if (!r) return std::unexpected(r.error());
  if (!r->child.succeeded()) {
    return fail("previewing the retention policy failed: " + resticFailure(r->child));
  }
  ForgetPreview preview = parseForgetGroups(r->child.stdoutText);
  if (!preview.valid) {
    return fail("previewing the retention policy failed: restic printed no list of snapshots");
  }
  return preview;
}

}  // namespace stashwick::daemon
