// Internal to the module: how the words of a command line select a command.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "cmdline/command.h"

namespace stashwick::cmdline::detail {

// Whether `word`, a flag of `cmd`, takes the following word as its value ("--name" or "-x"
// of a flag that is not a boolean).
bool takesNextWord(const Command& cmd, std::string_view word);

struct Resolution {
  Command* command = nullptr;
  Args rest;                             // the words minus the command names
  size_t unmatched = std::string::npos;  // index in `rest` of a word that named no sub-command
};

// Walks down from `root`: at each level the first word that is neither a flag nor a flag's
// value must name a sub-command, or the walk stops there.
Resolution resolve(Command& root, const Args& words);

}  // namespace stashwick::cmdline::detail
