// What standard output is: a terminal or not, its size, and whether colour
// escape codes may be written to it.
#pragma once

#include "term/environment.h"

namespace stashwick {

struct Terminal {
  bool IsTTY = false;
  int Width = 80;
  int Height = 24;
  bool HasColors = false;

  // Live progress lines need a real terminal wide enough to hold them.
  bool CanShowProgress() const { return IsTTY && Width > 40; }

  // Describes the descriptor `fd`: on a terminal its window size (80x24 when
  // the size cannot be read) and colours unless NO_COLOR is non-empty or
  // TERM is "dumb"; anything else is 80x24 without colours.
  static Terminal Detect(int fd, const EnvLookup& env);
  // Standard output of this process, with the process environment.
  static Terminal Detect();
};

}  // namespace stashwick
