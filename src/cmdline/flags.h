// Typed command-line flags bound to caller-owned variables.
//
//   struct Options { bool json = false; std::vector<std::string> exclude; Nanos timeout{}; };
//   Options opts;
//   FlagSet& flags = cmd.flags();
//   flags.boolVar(&opts.json, "json", "", false, "Output in JSON format");
//   flags.stringListVar(&opts.exclude, "exclude", "e", {}, "Exclude files matching pattern");
//   flags.durationVar(&opts.timeout, "timeout", "", Nanos{0}, "API request timeout");
//   flags.floatVar(&opts.credits, "credits", "", 0, "Credits to buy").markRequired();
//
// Defining a flag stores its default in the variable at once; parsing overwrites it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/duration.h"
#include "base/error.h"

namespace stashwick::cmdline {

enum class FlagType {
  kBool,
  kString,
  kInt,       // int64_t or int
  kFloat,     // double
  kDuration,  // Nanos
  kStringList,
  kIntList,
};

class Flag {
 public:
  using Target = std::variant<bool*, std::string*, int64_t*, int*, double*, Nanos*,
                              std::vector<std::string>*, std::vector<int64_t>*>;

  Flag(std::string name, std::string shorthand, std::string usage, Target target);

  const std::string& name() const { return name_; }
  // One character, or empty when the flag has no short form.
  const std::string& shorthand() const { return shorthand_; }
  const std::string& usage() const { return usage_; }
  FlagType type() const { return type_; }
  bool isBool() const { return type_ == FlagType::kBool; }
  // The word shown after the name in help: "string", "int", "float", "duration",
  // "strings", "ints"; empty for booleans.
  std::string_view typeName() const;

  // The default in its printed form: "false", "", "0", "0s", "[]", "[a,b]", "2m0s".
  const std::string& defaultText() const { return defaultText_; }
  bool defaultIsZero() const;
  // The current value, printed like the default.
  std::string valueText() const;

  // True once the command line gave the flag.
  bool changed() const { return changed_; }
  bool required() const { return required_; }
  bool hidden() const { return hidden_; }
  Flag& markRequired(bool required = true) {
    required_ = required;
    return *this;
  }
  Flag& setHidden(bool hidden = true) {
    hidden_ = hidden;
    return *this;
  }

  // Converts and stores one occurrence's value and marks the flag changed. List flags
  // split the text at commas; their first occurrence replaces the default, later ones
  // append. Errors carry the conversion message only, e.g.
  // `strconv.ParseInt: parsing "abc": invalid syntax`.
  Status set(std::string_view text);

  // "-x, --name" or "--name": how parse errors name the flag.
  std::string displayName() const;

 private:
  std::string name_;
  std::string shorthand_;
  std::string usage_;
  Target target_;
  FlagType type_;
  std::string defaultText_;
  bool changed_ = false;
  bool required_ = false;
  bool hidden_ = false;
};

// The flags one command defines, in definition order. Names are unique within a
// command and its ancestors' persistent flags.
class FlagSet {
 public:
  FlagSet() = default;
  FlagSet(const FlagSet&) = delete;
  FlagSet& operator=(const FlagSet&) = delete;

  Flag& boolVar(bool* target, std::string_view name, std::string_view shorthand, bool value,
                std::string_view usage);
  Flag& stringVar(std::string* target, std::string_view name, std::string_view shorthand,
                  std::string_view value, std::string_view usage);
  Flag& intVar(int64_t* target, std::string_view name, std::string_view shorthand, int64_t value,
               std::string_view usage);
  Flag& intVar(int* target, std::string_view name, std::string_view shorthand, int value,
               std::string_view usage);
  Flag& floatVar(double* target, std::string_view name, std::string_view shorthand, double value,
                 std::string_view usage);
  Flag& durationVar(Nanos* target, std::string_view name, std::string_view shorthand, Nanos value,
                    std::string_view usage);
  Flag& stringListVar(std::vector<std::string>* target, std::string_view name,
                      std::string_view shorthand, std::vector<std::string> value,
                      std::string_view usage);
  Flag& intListVar(std::vector<int64_t>* target, std::string_view name, std::string_view shorthand,
                   std::vector<int64_t> value, std::string_view usage);

  Flag* lookup(std::string_view name) const;
  Flag* lookupShorthand(char shorthand) const;
  // False for an unknown name.
  bool changed(std::string_view name) const;

  const std::vector<std::unique_ptr<Flag>>& all() const { return flags_; }
  bool empty() const { return flags_.empty(); }

 private:
  Flag& add(std::string_view name, std::string_view shorthand, std::string_view usage,
            Flag::Target target);

  std::vector<std::unique_ptr<Flag>> flags_;
};

}  // namespace stashwick::cmdline
