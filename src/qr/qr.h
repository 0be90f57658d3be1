// QR codes of short texts (an account key file): the symbol from libqrencode,
// drawn on a terminal with half blocks or written as a PNG image with libpng.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace stashwick::qr {

enum class Level { kLow, kMedium, kQuartile, kHigh };

// The squares of one symbol, row by row; true is dark.
struct Symbol {
  int size = 0;
  std::vector<bool> modules;
  bool dark(int x, int y) const { return modules[static_cast<size_t>(y) * size + x]; }
};

// The most bytes one symbol holds (version 40, lowest error correction).
constexpr size_t kMaxBytes = 2953;

// Encodes `data` byte for byte in the smallest symbol at `preferred` error
// correction, stepping down to lower levels when it does not fit. Fails with
// a message naming the size when no symbol holds the data.
Result<Symbol> encode(std::string_view data, Level preferred);

// Columns a terminal drawing takes: the symbol and a quiet zone of
// `quietZone` modules on each side.
int terminalWidth(const Symbol& symbol, int quietZone = 2);
// Dark modules in the terminal's foreground colour would read inverted on a
// dark background, so the drawing paints the light modules (and the quiet
// zone) with full blocks and leaves the dark ones blank: two rows per line
// with "█", "▀", "▄" and " ". Every line ends with "\n". With `colours`, each
// line also sets white on black, so the code reads the same on a light terminal.
std::string renderTerminal(const Symbol& symbol, int quietZone = 2, bool colours = false);

// The symbol as a black and white PNG image: `scale` pixels per module and a
// quiet zone of four modules.
Result<std::string> encodePNG(const Symbol& symbol, int scale = 8);

}  // namespace stashwick::qr
