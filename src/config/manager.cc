/*
 * Builds the settings record from layered sources and writes it back. Load finds the file (an
 * explicit path, else the first existing "cli.<extension>" in the config directory), parses it as
 * YAML into a key-lowercased tree, then resolves each of the fourteen scalar keys and the alias
 * map from overrides, then the environment, then that tree, converting the first value found over
 * defaultConfig(). Set and Save both write into the overrides tree held in State, which lasts as
 * long as the Manager. Save lays the overrides over the last file tree, emits YAML or JSON, and
 * replaces the file only if the text parses back to the same settings.
 */
#include "config/manager.h"

#include <sys/stat.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "base/text.h"
#include "config/atomic_file.h"
#include "sys/xdg.h"

namespace stashwick {
namespace {

// The stem searched for with each known extension; Save's default target uses kWriteName instead.
constexpr std::string_view kFileName = "cli";
constexpr std::string_view kWriteName = "cli.yaml";
constexpr std::string_view kEnvPrefix = "STASHWICK_";
// The one key whose members are alias names: their letter case is kept, and merge replaces this
// map whole instead of merging into it.
constexpr std::string_view kAliasesKey = "shell.aliases";

// Extensions the file may carry. The content is read as YAML whatever the
// name says; "yaml" comes first so that the file Save writes is the one found.
constexpr std::array<std::string_view, 12> kKnownExtensions = {
    "yaml", "yml",        "json",  "toml", "hcl",    "tfvars",
    "ini",  "properties", "props", "prop", "dotenv", "env"};

// Accessors of the record's members, one per scalar key, in file order.
using Member = std::variant<std::string* (*)(Config&), bool* (*)(Config&), int64_t* (*)(Config&),
                            Nanos* (*)(Config&)>;
// The variant alternative held in member decides which converter Load applies and how Save writes
// the value.
struct Field {
  std::string_view key;
  Member member;
};

// Built once on first call. Its order sets the order Load converts in, so the first failing key in
// this order is the one reported, and the order KnownKeys returns. The unary + turns each lambda
// into a plain function pointer so it fits the variant.
const std::array<Field, 14>& fields() {
  static const std::array<Field, 14> kFields = {{
      {"output.color", +[](Config& c) { return &c.Output.Color; }},
      {"output.progress_style", +[](Config& c) { return &c.Output.ProgressStyle; }},
      {"output.date_format", +[](Config& c) { return &c.Output.DateFormat; }},
      {"output.size_units", +[](Config& c) { return &c.Output.SizeUnits; }},
      {"backend.url", +[](Config& c) { return &c.Backend.URL; }},
      {"backend.timeout", +[](Config& c) { return &c.Backend.Timeout; }},
      {"backend.auto_start_daemon", +[](Config& c) { return &c.Backend.AutoStartDaemon; }},
      {"defaults.backup.exclude_caches",
       +[](Config& c) { return &c.Defaults.Backup.ExcludeCaches; }},
      {"defaults.backup.one_file_system",
       +[](Config& c) { return &c.Defaults.Backup.OneFileSystem; }},
      {"defaults.forget.keep_last", +[](Config& c) { return &c.Defaults.Forget.KeepLast; }},
      {"defaults.forget.keep_daily", +[](Config& c) { return &c.Defaults.Forget.KeepDaily; }},
      {"defaults.forget.keep_weekly", +[](Config& c) { return &c.Defaults.Forget.KeepWeekly; }},
      {"defaults.forget.keep_monthly", +[](Config& c) { return &c.Defaults.Forget.KeepMonthly; }},
      {"defaults.forget.keep_yearly", +[](Config& c) { return &c.Defaults.Forget.KeepYearly; }},
  }};
  return kFields;
}

// ASCII letters only; other bytes pass through, so "output.color" becomes "OUTPUT.COLOR".
std::string toUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// A quoted scalar, or one set from a text during the run: never a number or a
// switch, whatever its letters.
bool isText(const YAML::Node& node) {
  // An explicit !!str tag counts as text too; plain scalars carry neither tag and stay open to
  // number and switch readings.
  return node.Tag() == "!" || node.Tag() == "tag:yaml.org,2002:str";
}

// The "!" tag makes isText true, so a value from Set or the environment keeps its text reading:
// "30" is never taken as nanoseconds, and emit quotes it when needed.
YAML::Node textNode(const std::string& value) {
  YAML::Node node(value);
  node.SetTag("!");
  return node;
}

// Guards against alias bombs: a few lines of anchors can stand for billions
// of nodes once walked.
constexpr size_t kMaxNodes = 100'000;
constexpr int kMaxDepth = 100;

// A copy of the parsed file with every key in lower case (keys are
// case-insensitive), except the alias names under shell.aliases.
Result<YAML::Node> normalize(const YAML::Node& node, const std::string& path, size_t& budget,
                             int depth = 0) {
  // An alias may also point back at its own ancestor, a cycle.
  if (depth > kMaxDepth) return fail("the file nests values too deeply");
  // The budget is shared by reference across the whole walk and each visit costs one, including
  // every repeat visit of a node reached through several aliases.
  if (budget == 0) return fail("the file holds too many values");
  --budget;
  if (node.IsMap()) {
    // Members are collected by name first: looking a key up in a YAML map
    // walks the whole map, which made a file of n keys cost n² steps.
    std::vector<std::pair<std::string, YAML::Node>> members;
    std::unordered_map<std::string, size_t> index;
    for (const auto& entry : node) {
      if (!entry.first.IsScalar()) return fail("keys must be plain texts");
      // Only direct children of shell.aliases keep their case: under "Shell: {Aliases: {LS:
      // list}}" the path reaches "shell.aliases" and "LS" stays as is.
      std::string key = path == kAliasesKey ? entry.first.Scalar() : toLower(entry.first.Scalar());
      std::string childPath = path.empty() ? key : path + "." + key;
      // Children are normalized before any merging, so a depth or budget failure anywhere aborts
      // the whole parse.
      auto child = normalize(entry.second, childPath, budget, depth + 1);
      if (!child) return child;
      // A repeated key keeps the position where it was first seen.
      auto [at, added] = index.try_emplace(key, members.size());
      if (added) {
        members.emplace_back(key, *child);
        continue;
      }
      // "Backend" and "backend" are one key; their members merge.
      YAML::Node& existing = members[at->second].second;
      // Merging goes one level deep: {Backend: {url: a}, backend: {timeout: 1s}} gives backend
      // {url: a, timeout: 1s}; if either side is not a map, the later value wins.
      if (existing.IsMap() && child->IsMap()) {
        for (const auto& member : *child) existing[member.first.Scalar()] = member.second;
      } else {
        existing = *child;
      }
    }
    YAML::Node out(YAML::NodeType::Map);
    // Keys here are already unique, so force_insert appends without the whole-map search that
    // operator[] would do.
    for (auto& [key, value] : members) out.force_insert(key, value);
    return out;
  }
  if (node.IsSequence()) {
    YAML::Node out(YAML::NodeType::Sequence);
    for (const auto& item : node) {
      auto child = normalize(item, path, budget, depth + 1);
      if (!child) return child;
      out.push_back(*child);
    }
    return out;
  }
  if (node.IsScalar()) {
    YAML::Node out(node.Scalar());
    // The tag is carried over so a quoted "true" and a plain true stay distinguishable after the
    // copy.
    out.SetTag(node.Tag());
    return out;
  }
  // Null and anything else become Null, which lookup treats as absent.
  return YAML::Node(YAML::NodeType::Null);
}

Result<YAML::Node> parseSettings(const std::string& content) {
  YAML::Node root;
  try {
    root = YAML::Load(content);
  } catch (const YAML::ParserException& e) {
    // The parser's mark counts from zero, so one is added to report line and column as an editor
    // shows them.
    return fail("While parsing config: yaml: line " + std::to_string(e.mark.line + 1) +
                ", column " + std::to_string(e.mark.column + 1) + ": " + e.msg);
  } catch (const std::exception& e) {
    return fail(std::string("While parsing config: yaml: ") + e.what());
  }
  // An empty file or a lone "~" means no settings rather than an error.
  if (!root.IsDefined() || root.IsNull()) return YAML::Node(YAML::NodeType::Map);
  // A top-level list or scalar is refused, because every later lookup expects a map.
  if (!root.IsMap())
    return fail("While parsing config: yaml: the file must hold a mapping of settings");
  size_t budget = kMaxNodes;
  auto normalized = normalize(root, "", budget);
  // Depth and budget failures get the same prefix as syntax errors.
  if (!normalized) return fail("While parsing config: yaml: " + normalized.error().message());
  return normalized;
}

// The node at a dotted path, or an undefined node when absent or null. A
// value where a group of settings should be is an error.
Result<YAML::Node> lookup(const YAML::Node& root, std::string_view key) {
  // current starts as a handle on root; reset below only rebinds it, leaving root itself
  // untouched.
  YAML::Node current = root;
  auto segments = split(key, ".");
  std::string walked;
  for (size_t i = 0; i < segments.size(); ++i) {
    // An absent or null group along the way means the key is absent, so the caller falls through
    // to the next layer.
    if (!current.IsDefined() || current.IsNull()) return YAML::Node(YAML::NodeType::Undefined);
    if (!current.IsMap()) {
      // walked names the path up to the single value: file "backend: x" with key "backend.url"
      // reports "backend: ...".
      return fail(walked + ": expected a group of settings, found a single value");
    }
    // Node assignment copies content into the node assigned to; walking the
    // tree must rebind the handle instead (reset).
    YAML::Node next(YAML::NodeType::Undefined);
    for (const auto& entry : current) {
      // Names are compared exactly (callers pass lowercased keys), and without a break the last
      // match wins.
      if (entry.first.Scalar() == segments[i]) next.reset(entry.second);
    }
    if (!next.IsDefined()) return YAML::Node(YAML::NodeType::Undefined);
    current.reset(next);
    walked += (walked.empty() ? "" : ".") + segments[i];
  }
  // "color: ~" counts as unset, so the lower layer or the default applies.
  if (current.IsNull()) return YAML::Node(YAML::NodeType::Undefined);
  return current;
}

// Places `value` at a dotted path, turning whatever stands in the way into groups.
void place(YAML::Node& root, std::string_view key, const YAML::Node& value) {
  auto segments = split(key, ".");
  // chain keeps a handle on each group on the way down, so writes through the last handle land
  // inside root.
  std::vector<YAML::Node> chain{root};
  for (size_t i = 0; i + 1 < segments.size(); ++i) {
    // A scalar, null or absent value in the way is replaced by an empty map, discarding the
    // scalar: placing backend.url over "backend: x" leaves backend as {url: ...}.
    if (!chain.back()[segments[i]].IsMap()) {
      chain.back()[segments[i]] = YAML::Node(YAML::NodeType::Map);
    }
    chain.push_back(chain.back()[segments[i]]);
  }
  chain.back()[segments.back()] = value;
}

// `over` laid on a copy of `base`: groups merge, everything else is replaced.
YAML::Node merge(const YAML::Node& base, const YAML::Node& over, const std::string& path) {
  // Clone keeps out independent of the State trees. Because the alias map is replaced whole,
  // aliases that over lacks disappear from the result.
  if (!base.IsMap() || !over.IsMap() || path == kAliasesKey) return YAML::Clone(over);
  YAML::Node out = YAML::Clone(base);
  for (const auto& entry : over) {
    std::string key = entry.first.Scalar();
    std::string childPath = path.empty() ? key : path + "." + key;
    YAML::Node existing = out[key];
    // A key absent or null in base takes a clone of over's value unmerged.
    out[key] = existing.IsDefined() && !existing.IsNull() ? merge(existing, entry.second, childPath)
                                                          : YAML::Clone(entry.second);
  }
  return out;
}

// ---- Conversions: lenient, the way a hand-edited file expects.

std::string describe(const YAML::Node& node) {
  // Used in conversion errors, e.g. "expected a text, found a list".
  if (node.IsMap()) return "a group of settings";
  if (node.IsSequence()) return "a list";
  return quote(node.Scalar());
}

// Any scalar is accepted verbatim, so "color: 5" yields the text "5".
Result<std::string> toText(const YAML::Node& node) {
  if (!node.IsScalar()) return fail("expected a text, found " + describe(node));
  return node.Scalar();
}

// Only these spellings count; "yes" or "on" fail. The empty text, which Set("...", "") produces,
// reads as false.
Result<bool> toBool(const YAML::Node& node) {
  if (node.IsScalar()) {
    static constexpr std::string_view kTrue[] = {"1", "t", "T", "true", "True", "TRUE"};
    static constexpr std::string_view kFalse[] = {"", "0", "f", "F", "false", "False", "FALSE"};
    const std::string& s = node.Scalar();
    if (std::ranges::find(kTrue, s) != std::end(kTrue)) return true;
    if (std::ranges::find(kFalse, s) != std::end(kFalse)) return false;
  }
  return fail("expected true or false, found " + describe(node));
}

std::optional<int64_t> parseInteger(std::string_view s) {
  std::string_view digits = s;
  // from_chars does not accept a leading '+', so it is stripped here; a lone "+" then leaves
  // nothing and fails.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole text must be consumed and fit in int64: "12abc" and values past the int64 range both
  // fail.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

Result<int64_t> toInteger(const YAML::Node& node) {
  if (node.IsScalar()) {
    // An empty text reads as 0.
    if (node.Scalar().empty()) return 0;
    if (auto value = parseInteger(node.Scalar())) return *value;
  }
  return fail("expected an integer, found " + describe(node));
}

// A duration text ("30s", "1h30m"), or a plain integer counting nanoseconds.
// Texts always need a unit: "30" typed on the command line is a mistake, not
// thirty nanoseconds.
Result<Nanos> toDuration(const YAML::Node& node) {
  if (!node.IsScalar()) return fail("expected a duration, found " + describe(node));
  // Only a plain scalar may be a bare count of nanoseconds: file "timeout: 5000000000" gives 5 s,
  // while a quoted "30" or one from Set goes to parseDuration.
  if (!isText(node)) {
    if (auto value = parseInteger(node.Scalar())) return Nanos(*value);
  }
  return parseDuration(node.Scalar());
}

Result<std::map<std::string, std::string>> toAliases(const YAML::Node& node) {
  // Reached only when the winning layer holds the whole alias map; layers are not merged, so an
  // overriding map replaces the file's aliases entirely.
  if (!node.IsMap())
    return fail("expected a mapping of names to commands, found " + describe(node));
  std::map<std::string, std::string> aliases;
  for (const auto& entry : node) {
    // A name with no command, "ll:" or "ll: ~", maps to an empty command.
    if (entry.second.IsNull()) {
      aliases[entry.first.Scalar()] = "";
    } else if (entry.second.IsScalar()) {
      aliases[entry.first.Scalar()] = entry.second.Scalar();
    } else {
      return fail("alias " + quote(entry.first.Scalar()) + ": expected a text, found " +
                  describe(entry.second));
    }
  }
  return aliases;
}

// Whether two settings trees hold the same keys and texts.
bool sameSettings(const YAML::Node& a, const YAML::Node& b, std::string& where) {
  // Both sides must be the same kind of node before contents are compared.
  if (a.IsMap() != b.IsMap() || a.IsSequence() != b.IsSequence() || a.IsScalar() != b.IsScalar()) {
    return false;
  }
  // Only the text is compared, not the tag, so the quoting chosen when writing cannot cause a
  // mismatch.
  if (a.IsScalar()) return a.Scalar() == b.Scalar();
  if (a.IsSequence()) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (!sameSettings(a[i], b[i], where)) return false;
    }
    return true;
  }
  // Both are neither map, list nor scalar here.
  if (!a.IsMap()) return true;  // both null
  std::unordered_map<std::string, YAML::Node> other;
  // b is indexed by key so each lookup is constant time; the size check then catches keys present
  // only in b.
  for (const auto& entry : b) other.emplace(entry.first.Scalar(), entry.second);
  if (other.size() != a.size()) return false;
  for (const auto& entry : a) {
    auto found = other.find(entry.first.Scalar());
    if (found == other.end() || !sameSettings(entry.second, found->second, where)) {
      where = entry.first.Scalar();
      return false;
    }
  }
  return true;
}

// ---- Writing.

// A text that a YAML reader would take for something else unless quoted.
bool needsQuotes(const std::string& s) {
  // An empty plain scalar would read back as null.
  if (s.empty()) return true;
  static constexpr std::string_view kSpecial[] = {"true", "false", "yes",   "no",   "on",
                                                  "off",  "y",     "n",     "null", "~",
                                                  ".inf", "-.inf", "+.inf", ".nan"};
  // Compared in lower case, so "Yes", "NULL" and ".NaN" are quoted too.
  if (std::ranges::find(kSpecial, toLower(s)) != std::end(kSpecial)) return true;
  // Numbers in any YAML notation (1e5, 0x1F, 1_000, 12:30 as base 60) and
  // dates: a sign, digit or dot first, and nothing a number could not hold.
  char first = s.front();
  // E.g. "0x1F", "1_000", "12:30" and "-" are quoted, while "1h30m" or "1.5s" hold a letter
  // outside the set and stay plain.
  if ((first >= '0' && first <= '9') || first == '+' || first == '-' || first == '.') {
    constexpr std::string_view kNumeric = "0123456789abcdefABCDEFxXoO+-._:";
    if (s.find_first_not_of(kNumeric) == std::string::npos) return true;
  }
  // A reader would trim leading or trailing spaces from a plain scalar.
  return s.front() == ' ' || s.back() == ' ';
}

void emit(YAML::Emitter& out, const YAML::Node& node) {
  if (node.IsMap()) {
    // std::map sorts keys, so the file comes out in alphabetical order whatever order it was read
    // in.
    std::map<std::string, YAML::Node> sorted;
    for (const auto& entry : node) sorted[entry.first.Scalar()] = entry.second;
    // An empty map or list cannot be written in block style, so it becomes "{}" or "[]".
    if (sorted.empty()) out << YAML::Flow;
    out << YAML::BeginMap;
    for (const auto& [key, value] : sorted) {
      out << YAML::Key << key << YAML::Value;
      emit(out, value);
    }
    out << YAML::EndMap;
  } else if (node.IsSequence()) {
    if (node.size() == 0) out << YAML::Flow;
    out << YAML::BeginSeq;
    for (const auto& item : node) emit(out, item);
    out << YAML::EndSeq;
  } else if (node.IsScalar()) {
    // Plain scalars, such as Save's switches and integers, are written unquoted so they keep their
    // reading.
    if (isText(node) && needsQuotes(node.Scalar())) out << YAML::DoubleQuoted;
    out << node.Scalar();
  } else {
    out << YAML::Null;
  }
}

nlohmann::ordered_json toJSON(const YAML::Node& node) {
  using Json = nlohmann::ordered_json;
  if (node.IsMap()) {
    // Keys are sorted as in emit so both output forms list settings in the same order.
    std::map<std::string, YAML::Node> sorted;
    for (const auto& entry : node) sorted[entry.first.Scalar()] = entry.second;
    Json out = Json::object();
    for (const auto& [key, value] : sorted) out[key] = toJSON(value);
    return out;
  }
  if (node.IsSequence()) {
    Json out = Json::array();
    for (const auto& item : node) out.push_back(toJSON(item));
    return out;
  }
  if (!node.IsScalar()) return nullptr;
  const std::string& s = node.Scalar();
  // Plain scalars spelled as a switch or integer become JSON booleans and numbers: keep_last "0"
  // becomes 0, while the text "2m0s" stays a string.
  if (!isText(node)) {
    if (s == "true" || s == "True" || s == "TRUE") return true;
    if (s == "false" || s == "False" || s == "FALSE") return false;
    if (auto value = parseInteger(s)) return *value;
  }
  return s;
}

std::string extensionOf(const std::string& path) {
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  // The dot must come after the last slash: "/home/a.b/cli" has no extension, and "cli." yields an
  // empty one.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return path.substr(dot + 1);
}

bool isRegularFile(const std::string& path) {
  struct stat info {};
  // stat follows symbolic links; a directory named cli.yaml is passed over.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// `to` with one member replaced by that member of `from`.
Config copyField(Config to, const Config& from, const Field& field) {
  Config source = from;
  // The generic lambda receives the accessor for this field, so only that one member is copied; to
  // is a by-value copy and comes back changed.
  std::visit(
      [&](auto accessor) {
        using Accessor = decltype(accessor);
        *accessor(to) = *accessor(source);
        (void)sizeof(Accessor);
      },
      field.member);
  return to;
}

}  // namespace

struct Manager::State {
  EnvLookup env;
  std::string configDir;
  std::string configFile;
  // Reset at the start of each Load; left empty when no file is found or the file is ignored.
  YAML::Node file{YAML::NodeType::Map};       // the last file read
  // Never cleared: Set and Save keep adding to it, and it outranks the environment for the rest of
  // the run.
  YAML::Node overrides{YAML::NodeType::Map};  // values set during the run
  std::optional<std::string> loadedFile;
  std::optional<std::string> attemptedFile;
  // True only for the duration of LoadIgnoringFile's call to Load.
  bool ignoreFile = false;

  std::optional<std::string> getenv(std::string_view name) const {
    // Without a lookup function the environment supplies nothing.
    if (!env) return std::nullopt;
    auto value = env(name);
    // Empty variables count as unset.
    if (!value || value->empty()) return std::nullopt;
    return value;
  }

  // STASHWICK_OUTPUT.COLOR, then STASHWICK_OUTPUT_COLOR.
  std::optional<std::string> environmentValue(std::string_view key) const {
    // For "backend.url" this tries STASHWICK_BACKEND.URL, then STASHWICK_BACKEND_URL.
    std::string name = std::string(kEnvPrefix) + toUpper(key);
    if (auto value = getenv(name)) return value;
    std::ranges::replace(name, '.', '_');
    return getenv(name);
  }

  // The winning raw value of a key, or an undefined node for the default.
  Result<YAML::Node> resolve(std::string_view key) const {
    auto set = lookup(overrides, key);
    // A lookup error, such as a value Set where a group is needed, is passed on rather than
    // skipped.
    if (!set) return set;
    if (set->IsDefined()) return set;
    if (auto value = environmentValue(key)) {
      // Scalar settings from the environment are text nodes, so a bare number there cannot be a
      // nanosecond timeout.
      if (key != kAliasesKey) return textNode(*value);
      try {
        // The alias map is parsed from its variable, so "{ls: list}" gives a map; text that fails
        // to parse becomes a text node, which toAliases then refuses.
        return YAML::Load(*value);
      } catch (const std::exception&) {
        return textNode(*value);
      }
    }
    // The file comes last; the defaults are already in the record Load converts into.
    return lookup(file, key);
  }
};

Manager::Manager(EnvLookup env) : state_(std::make_unique<State>()) {
  state_->env = std::move(env);
}
Manager::~Manager() = default;
Manager::Manager(Manager&&) noexcept = default;
Manager& Manager::operator=(Manager&&) noexcept = default;

std::string Manager::GetConfigDir() const {
  // An explicit directory wins over the environment; the last fallback is relative to the working
  // directory.
  if (!state_->configDir.empty()) return state_->configDir;
  if (auto base = sys::xdgBaseDir(state_->env, "XDG_CONFIG_HOME", ".config")) {
    return *base + "/stashwick";
  }
  return ".config/stashwick";
}

void Manager::SetConfigDir(std::string dir) { state_->configDir = std::move(dir); }
void Manager::SetConfigFile(std::string path) { state_->configFile = std::move(path); }
const std::string& Manager::configFile() const { return state_->configFile; }

// An explicit file may carry any extension; Save checks it before writing.
std::string Manager::ConfigFilePath() const {
  if (!state_->configFile.empty()) return state_->configFile;
  return GetConfigDir() + "/" + std::string(kWriteName);
}

std::optional<std::string> Manager::loadedFile() const { return state_->loadedFile; }
std::optional<std::string> Manager::attemptedFile() const { return state_->attemptedFile; }

std::vector<std::string> Manager::KnownKeys() {
  std::vector<std::string> keys;
  for (const auto& field : fields()) keys.emplace_back(field.key);
  // Fourteen scalar keys and the alias map, fifteen in all.
  keys.emplace_back(kAliasesKey);
  return keys;
}

Result<Config> Manager::LoadIgnoringFile() {
  // The file is still searched for and recorded in attemptedFile, but s.file stays empty, so a
  // Save that follows writes none of the file's own keys.
  state_->ignoreFile = true;
  auto config = Load();
  state_->ignoreFile = false;
  return config;
}

Result<Config> Manager::Load() {
  State& s = *state_;
  std::optional<std::string> path;
  // An explicit file is used even if it does not exist, and reading it then fails.
  if (!s.configFile.empty()) {
    path = s.configFile;
  } else {
    std::string stem = GetConfigDir() + "/" + std::string(kFileName);
    // The first extension in kKnownExtensions order wins: with cli.yml and cli.json both present,
    // cli.yml is read.
    for (auto extension : kKnownExtensions) {
      std::string candidate = stem + "." + std::string(extension);
      if (isRegularFile(candidate)) {
        path = candidate;
        break;
      }
    }
    // A bare "cli" with no extension is tried last.
    if (!path && isRegularFile(stem)) path = stem;
  }

  // Resetting first means a failed read leaves no loaded file and an empty tree, while
  // attemptedFile still names the path.
  s.loadedFile.reset();
  s.attemptedFile = path;
  s.file.reset(YAML::Node(YAML::NodeType::Map));
  // No file found is not an error; the record then comes from the other layers.
  if (path && !s.ignoreFile) {
    auto content = readWholeFile(*path);
    if (!content) return wrap("failed to read config file", content.error());
    auto settings = parseSettings(*content);
    if (!settings) return wrap("failed to read config file", settings.error());
    s.file.reset(*settings);
    s.loadedFile = path;
  }

  // A key absent from every layer keeps its built-in default.
  Config config = defaultConfig();
  for (const auto& field : fields()) {
    auto raw = s.resolve(field.key);
    Status converted;
    if (raw && raw->IsDefined()) {
      converted = std::visit(
          [&](auto accessor) -> Status {
            auto* member = accessor(config);
            using T = std::remove_pointer_t<decltype(member)>;
            Result<T> value;
            // Exactly one of these branches matches each member type.
            if constexpr (std::is_same_v<T, std::string>) value = toText(*raw);
            if constexpr (std::is_same_v<T, bool>) value = toBool(*raw);
            if constexpr (std::is_same_v<T, int64_t>) value = toInteger(*raw);
            if constexpr (std::is_same_v<T, Nanos>) value = toDuration(*raw);
            if (!value) return fail(value.error());
            *member = *value;
            return {};
          },
          field.member);
    } else if (!raw) {
      // A lookup error also stops the load, just as a failed conversion does.
      converted = fail(raw.error());
    }
    if (!converted) {
      // Only the first failing key in fields() order is reported, wrapped with its key.
      return wrap("failed to parse config", Error::wrap(field.key, converted.error()));
    }
  }
  // The alias map comes whole from the highest layer that defines it, with no merging across
  // layers.
  auto aliases = s.resolve(kAliasesKey);
  if (aliases && aliases->IsDefined()) {
    auto value = toAliases(*aliases);
    if (!value) return wrap("failed to parse config", Error::wrap(kAliasesKey, value.error()));
    config.Shell.Aliases = std::move(*value);
  } else if (!aliases) {
    return wrap("failed to parse config", aliases.error());
  }
  return config;
}

Status Manager::Set(std::string_view key, std::string value) {
  // The whole key is lowercased, alias names included, so Set("shell.aliases.LL", ...) stores
  // "ll".
  std::string normalized = toLower(key);
  auto segments = split(normalized, ".");
  if (normalized.empty() ||
      std::ranges::any_of(segments, [](const std::string& s) { return trimSpace(s).empty(); })) {
    return fail("invalid key " + quote(key) + ": expected names separated by dots");
  }
  auto conflict = [&](std::string_view known) -> std::optional<Error> {
    std::string knownPrefix = std::string(known) + ".";
    // The key is a group holding known settings: "backend" or "defaults.forget" against
    // "backend.url".
    if (knownPrefix.starts_with(normalized + ".") && normalized != known) {
      return Error("cannot set " + quote(key) + ": it holds a group of settings such as " +
                   quote(known));
    }
    // The key nests under a single setting: "output.color.x". Only one level below shell.aliases
    // is a name: "shell.aliases.ll" passes, "shell.aliases.ll.x" does not.
    if (normalized.starts_with(knownPrefix)) {
      bool aliasName =
          known == kAliasesKey && normalized.find('.', knownPrefix.size()) == std::string::npos;
      if (!aliasName) {
        return Error("cannot set " + quote(key) + ": " + quote(known) + " is a single setting");
      }
    }
    return std::nullopt;
  };
  for (const auto& field : fields()) {
    if (auto error = conflict(field.key)) return fail(*error);
  }
  if (auto error = conflict(kAliasesKey)) return fail(*error);
  // Keys outside the known set pass the checks; they stay in overrides and reach the file on the
  // next Save.
  place(state_->overrides, normalized, textNode(value));
  return {};
}

Status Manager::Save(const Config& config) {
  State& s = *state_;
  if (auto made = makeDirectories(GetConfigDir(), 0700); !made) {
    return wrap("failed to create config directory", made.error());
  }
  const std::string target = ConfigFilePath();

  // A copy, so environment-supplied members can be reset without changing the caller's record.
  Config copy = config;
  const Config defaults = defaultConfig();
  for (const auto& field : fields()) {
    auto setDuringRun = lookup(s.overrides, field.key);
    // Applies when nothing is Set for this key and the environment supplies it; a lookup error
    // skips this and the record's value is written.
    if (setDuringRun && !setDuringRun->IsDefined() && s.environmentValue(field.key)) {
      // The record holds the environment's value; the file keeps its own.
      auto own = lookup(s.file, field.key);
      // The file's value is put in overrides so the merge below reproduces it: with
      // STASHWICK_BACKEND_URL set and the file holding its own url, that url stays.
      if (own && own->IsDefined()) {
        place(s.overrides, field.key, YAML::Clone(*own));
        continue;
      }
      // With no value in the file, the built-in default is written instead of the environment's.
      copy = copyField(copy, defaults, field);
    }
    YAML::Node node = std::visit(
        [&](auto accessor) {
          auto* member = accessor(copy);
          using T = std::remove_pointer_t<decltype(member)>;
          // Texts and durations become text nodes, quoted as needed; switches and integers stay
          // plain so they read back as such. A two-minute timeout is written as "2m0s".
          if constexpr (std::is_same_v<T, std::string>) return textNode(*member);
          if constexpr (std::is_same_v<T, bool>) return YAML::Node(*member ? "true" : "false");
          if constexpr (std::is_same_v<T, int64_t>) return YAML::Node(std::to_string(*member));
          if constexpr (std::is_same_v<T, Nanos>) return textNode(formatDuration(*member));
        },
        field.member);
    place(s.overrides, field.key, node);
  }
  // Aliases are replaced whole, so aliases in the file but not in the record are dropped.
  YAML::Node aliases(YAML::NodeType::Map);
  for (const auto& [name, command] : config.Shell.Aliases) aliases[name] = textNode(command);
  place(s.overrides, kAliasesKey, aliases);

  // The overrides above are already in place, so they stay in force for the run even when the
  // checks below fail.
  std::string extension = toLower(extensionOf(target));
  if (extension.empty()) {
    return wrap("failed to write config file",
                Error("config type could not be determined for " + target));
  }
  // E.g. "settings.conf" is refused, while "cli.toml" is accepted and gets YAML content.
  if (std::ranges::find(kKnownExtensions, extension) == kKnownExtensions.end()) {
    return wrap("failed to write config file",
                Error("Unsupported Config Type " + quote(extension)));
  }

  // Keys of the file the record does not know survive, because merge only replaces what the
  // overrides hold.
  YAML::Node settings = merge(s.file, s.overrides, "");
  std::string content;
  if (extension == "json") {
    // Indented by two; JSON is valid YAML, so Load reads it back with the same parser.
    content = toJSON(settings).dump(2) + "\n";
  } else {
    // Every other name gets YAML, the one form Load reads back.
    YAML::Emitter out;
    emit(out, settings);
    if (!out.good()) {
      return wrap("failed to write config file", Error(out.GetLastError()));
    }
    content = std::string(out.c_str()) + "\n";
  }
  // What is written must read back as the same settings: a text the writer
  // cannot express would otherwise break every later run.
  auto readBack = parseSettings(content);
  if (!readBack) {
    return wrap("failed to write config file",
                Error("the settings would not load back (" + readBack.error().message() +
                      "); the file was left unchanged"));
  }
  if (std::string where; !sameSettings(settings, *readBack, where)) {
    return wrap("failed to write config file",
                Error("the settings would not load back as they are" +
                      (where.empty() ? std::string() : " (at " + quote(where) + ")") +
                      "; the file was left unchanged"));
  }
  // Only reached after the read-back check passes, so any failure before leaves the old file in
  // place.
  if (auto written = writeFileAtomically(target, content); !written) {
    return wrap("failed to write config file", written.error());
  }
  return {};
}

}  // namespace stashwick
