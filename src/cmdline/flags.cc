/*
 * Defines typed flags that each point at a variable the caller owns, plus the set that registers
 * them for one command. Each xxxVar method writes the default into the variable, then add
 * validates the name and shorthand and stores a heap-allocated Flag, whose constructor records the
 * default's printed form. Parsing then calls Flag::set once per occurrence: std::visit over the
 * target pointer picks the conversion, and changed_ tells later occurrences of a list flag to
 * append. Help and default text come from valueText, which formats the variable's current
 * contents.
 */
#include "cmdline/flags.h"

#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "base/text.h"
#include "cmdline/numbers.h"

namespace stashwick::cmdline {
namespace {

// A flag defined twice is a programming error in the command tree, not a user error.
[[noreturn]] void definitionError(std::string_view message, std::string_view name) {
  // Uses %.*s because the string_views need not be null-terminated, then aborts so the process
  // cannot go on with an ambiguous flag table.
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(message.size()), message.data(),
               static_cast<int>(name.size()), name.data());
  std::abort();
}

// Strings are not quoted: {"a","b"} gives "[a,b]", integers {1,-2} give "[1,-2]", and an empty
// list gives "[]", the text defaultIsZero looks for.
template <typename T>
std::string listText(const std::vector<T>& values) {
  std::string text = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += ',';
    if constexpr (std::is_same_v<T, std::string>) {
      text += values[i];
    } else {
      text += std::to_string(values[i]);
    }
  }
  return text + "]";
}

// Each occurrence of a list flag may hold several values separated by commas; an empty
// occurrence holds none.
std::vector<std::string_view> listItems(std::string_view text) {
  std::vector<std::string_view> items;
  // Without this check an empty text would yield one empty item.
  if (text.empty()) return items;
  size_t start = 0;
  // Example: "a,,b" gives "a", "", "b"; a trailing comma, as in "a,", adds a final empty item.
  while (true) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) {
      items.push_back(text.substr(start));
      return items;
    }
    items.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
}

FlagType typeOf(const Flag::Target& target) {
  // Indexed by the variant's alternative index, so these entries must stay in the same order as
  // Flag::Target's alternatives; both int64_t* and int* map to kInt.
  static constexpr FlagType kTypes[] = {
      FlagType::kBool,  FlagType::kString,   FlagType::kInt,        FlagType::kInt,
      FlagType::kFloat, FlagType::kDuration, FlagType::kStringList, FlagType::kIntList,
  };
  return kTypes[target.index()];
}

}  // namespace

Flag::Flag(std::string name, std::string shorthand, std::string usage, Target target)
    : name_(std::move(name)),
      shorthand_(std::move(shorthand)),
      usage_(std::move(usage)),
      target_(target),
      type_(typeOf(target)) {
  // Reads the variable as it is at construction, which is why every xxxVar method stores the
  // default before calling add.
  defaultText_ = valueText();
}

// Booleans get no word because they are given without a value.
std::string_view Flag::typeName() const {
  switch (type_) {
    case FlagType::kBool:
      return "";
    case FlagType::kString:
      return "string";
    case FlagType::kInt:
      return "int";
    case FlagType::kFloat:
      return "float";
    case FlagType::kDuration:
      return "duration";
    case FlagType::kStringList:
      return "strings";
    case FlagType::kIntList:
      return "ints";
  }
  return "";
}

// Compares printed text, not values, so it depends on valueText's formats: a float default of 0
// prints "0", and a zero duration is compared against "0s".
bool Flag::defaultIsZero() const {
  switch (type_) {
    case FlagType::kBool:
      return defaultText_ == "false";
    case FlagType::kString:
      return defaultText_.empty();
    case FlagType::kInt:
    case FlagType::kFloat:
      return defaultText_ == "0";
    case FlagType::kDuration:
      return defaultText_ == "0s";
    case FlagType::kStringList:
    case FlagType::kIntList:
      return defaultText_ == "[]";
  }
  return false;
}

std::string Flag::valueText() const {
  struct Printer {
    std::string operator()(bool* value) const { return *value ? "true" : "false"; }
    std::string operator()(std::string* value) const { return *value; }
    std::string operator()(int64_t* value) const { return std::to_string(*value); }
    std::string operator()(int* value) const { return std::to_string(*value); }
    std::string operator()(double* value) const { return formatFloat(*value); }
    std::string operator()(Nanos* value) const { return formatDuration(*value); }
    std::string operator()(std::vector<std::string>* value) const { return listText(*value); }
    std::string operator()(std::vector<int64_t>* value) const { return listText(*value); }
  };
  // Visits whichever pointer target_ holds, so the result reflects the variable now, not the
  // default.
  return std::visit(Printer{}, target_);
}

Status Flag::set(std::string_view text) {
  struct Setter {
    std::string_view text;
    // Given changed_, so the first successful occurrence of a list flag replaces the default and
    // later ones add to it: default [x] with "-e a -e b,c" ends as [a,b,c].
    bool append;
    Status operator()(bool* value) const {
      auto parsed = parseBool(text);
      if (!parsed) return fail(parsed.error());
      *value = *parsed;
      return {};
    }
    Status operator()(std::string* value) const {
      value->assign(text);
      return {};
    }
    Status operator()(int64_t* value) const {
      auto parsed = parseInt(text);
      if (!parsed) return fail(parsed.error());
      *value = *parsed;
      return {};
    }
    Status operator()(int* value) const {
      // Parsing with 32 bits rejects values outside the signed 32-bit range before the cast, so
      // "3000000000" fails as out of range.
      auto parsed = parseInt(text, 32);
      if (!parsed) return fail(parsed.error());
      *value = static_cast<int>(*parsed);
      return {};
    }
    Status operator()(double* value) const {
      auto parsed = parseFloat(text);
      if (!parsed) return fail(parsed.error());
      *value = *parsed;
      return {};
    }
    Status operator()(Nanos* value) const {
      auto parsed = parseDuration(text);
      if (!parsed) return fail(parsed.error());
      *value = *parsed;
      return {};
    }
    Status operator()(std::vector<std::string>* value) const {
      std::vector<std::string> items;
      for (std::string_view item : listItems(text)) items.emplace_back(item);
      if (!append) value->clear();
      value->insert(value->end(), items.begin(), items.end());
      return {};
    }
    Status operator()(std::vector<int64_t>* value) const {
      std::vector<int64_t> items;
      // An empty occurrence is one empty item here, which does not convert.
      for (std::string_view item : split(text, ",")) {
        // Accepts only an optional sign and decimal digits, so "0x10" or "1_000" fail here
        // although parseInt would take them.
        auto parsed = parseDecimalInt(item);
        if (!parsed) return fail(parsed.error());
        items.push_back(*parsed);
      }
      // Reached only after every item converted, so "1,x" leaves the list untouched.
      if (!append) value->clear();
      value->insert(value->end(), items.begin(), items.end());
      return {};
    }
  };
  // Convert first, store after: a bad value leaves the variable as it was.
  Status stored = std::visit(Setter{text, changed_}, target_);
  // A failed set leaves changed_ false, so a later valid occurrence still replaces the default
  // instead of appending.
  if (stored) changed_ = true;
  return stored;
}

// Example: shorthand "e" and name "exclude" give "-e, --exclude".
std::string Flag::displayName() const {
  if (shorthand_.empty()) return "--" + name_;
  return "-" + shorthand_ + ", --" + name_;
}

Flag& FlagSet::add(std::string_view name, std::string_view shorthand, std::string_view usage,
                   Flag::Target target) {
  // Checks run in this order and each aborts: missing name, shorthand longer than one character,
  // duplicate name, then duplicate shorthand, which is reported under the shorthand itself.
  if (name.empty()) definitionError("flag without a name", name);
  if (shorthand.size() > 1) definitionError("flag shorthand is more than one character", name);
  if (lookup(name) != nullptr) definitionError("flag redefined", name);
  if (!shorthand.empty() && lookupShorthand(shorthand[0]) != nullptr) {
    definitionError("flag shorthand redefined", shorthand);
  }
  // unique_ptr keeps the returned reference valid when flags_ later reallocates.
  flags_.push_back(std::make_unique<Flag>(std::string(name), std::string(shorthand),
                                          std::string(usage), target));
  return *flags_.back();
}

// Returns the stored Flag so a call can chain markRequired or setHidden.
Flag& FlagSet::boolVar(bool* target, std::string_view name, std::string_view shorthand, bool value,
                       std::string_view usage) {
  *target = value;
  return add(name, shorthand, usage, target);
}

Flag& FlagSet::stringVar(std::string* target, std::string_view name, std::string_view shorthand,
                         std::string_view value, std::string_view usage) {
  target->assign(value);
  return add(name, shorthand, usage, target);
}

Flag& FlagSet::intVar(int64_t* target, std::string_view name, std::string_view shorthand,
                      int64_t value, std::string_view usage) {
  *target = value;
  return add(name, shorthand, usage, target);
}

Flag& FlagSet::intVar(int* target, std::string_view name, std::string_view shorthand, int value,
                      std::string_view usage) {
  *target = value;
  return add(name, shorthand, usage, target);
}

Flag& FlagSet::floatVar(double* target, std::string_view name, std::string_view shorthand,
                        double value, std::string_view usage) {
  *target = value;
  return add(name, shorthand, usage, target);
}

Flag& FlagSet::durationVar(Nanos* target, std::string_view name, std::string_view shorthand,
                           Nanos value, std::string_view usage) {
  *target = value;
  return add(name, shorthand, usage, target);
}

Flag& FlagSet::stringListVar(std::vector<std::string>* target, std::string_view name,
                             std::string_view shorthand, std::vector<std::string> value,
                             std::string_view usage) {
  *target = std::move(value);
  return add(name, shorthand, usage, target);
}

Flag& FlagSet::intListVar(std::vector<int64_t>* target, std::string_view name,
                          std::string_view shorthand, std::vector<int64_t> value,
                          std::string_view usage) {
  *target = std::move(value);
  return add(name, shorthand, usage, target);
}

// Linear scan in definition order; add rejects duplicate names, so at most one flag matches.
Flag* FlagSet::lookup(std::string_view name) const {
  for (const auto& flag : flags_) {
    if (flag->name() == name) return flag.get();
  }
  return nullptr;
}

// Flags without a shorthand hold an empty string and never match.
Flag* FlagSet::lookupShorthand(char shorthand) const {
  for (const auto& flag : flags_) {
    if (flag->shorthand().size() == 1 && flag->shorthand()[0] == shorthand) return flag.get();
  }
  return nullptr;
}

bool FlagSet::changed(std::string_view name) const {
  Flag* flag = lookup(name);
  return flag != nullptr && flag->changed();
}

}  // namespace stashwick::cmdline
