#include "qr/qr.h"

#include <png.h>
#include <qrencode.h>

#include <cerrno>
#include <csetjmp>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace stashwick::qr {
namespace {

QRecLevel toLibrary(Level level) {
  switch (level) {
    case Level::kLow:
      return QR_ECLEVEL_L;
    case Level::kMedium:
      return QR_ECLEVEL_M;
    case Level::kQuartile:
      return QR_ECLEVEL_Q;
    case Level::kHigh:
      return QR_ECLEVEL_H;
  }
  return QR_ECLEVEL_L;
}

struct FreeCode {
  void operator()(QRcode* code) const { QRcode_free(code); }
};

// Light modules of the symbol with its quiet zone around it.
bool lightAt(const Symbol& symbol, int quietZone, int x, int y) {
  x -= quietZone;
  y -= quietZone;
  if (x < 0 || y < 0 || x >= symbol.size || y >= symbol.size) return true;
  return !symbol.dark(x, y);
}

void appendToString(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}

}  // namespace

Result<Symbol> encode(std::string_view data, Level preferred) {
  if (data.empty()) return fail("nothing to encode in a QR code");
  if (data.size() > kMaxBytes) {
    return fail("too large for a QR code: " + std::to_string(data.size()) +
                " bytes (one QR code holds at most " + std::to_string(kMaxBytes) + ")");
  }
  for (int level = static_cast<int>(preferred); level >= 0; --level) {
    errno = 0;
    std::unique_ptr<QRcode, FreeCode> code(
        QRcode_encodeData(static_cast<int>(data.size()),
                          reinterpret_cast<const unsigned char*>(data.data()), 0,
                          toLibrary(static_cast<Level>(level))));
    if (!code) {
      if (errno == ERANGE) continue;  // too long at this level; try a lower one
      return fail("failed to encode QR code: " +
                  std::string(errno == ENOMEM ? "out of memory" : "invalid input"));
    }
    Symbol symbol;
    symbol.size = code->width;
    symbol.modules.resize(static_cast<size_t>(code->width) * code->width);
    for (size_t i = 0; i < symbol.modules.size(); ++i) symbol.modules[i] = code->data[i] & 1;
    return symbol;
  }
  return fail("too large for a QR code: " + std::to_string(data.size()) +
              " bytes (one QR code holds at most " + std::to_string(kMaxBytes) + ")");
}

int terminalWidth(const Symbol& symbol, int quietZone) { return symbol.size + 2 * quietZone; }

std::string renderTerminal(const Symbol& symbol, int quietZone) {
  const int total = terminalWidth(symbol, quietZone);
  std::string text;
  for (int y = 0; y < total; y += 2) {
    for (int x = 0; x < total; ++x) {
      bool top = lightAt(symbol, quietZone, x, y);
      bool bottom = y + 1 < total && lightAt(symbol, quietZone, x, y + 1);
      text += top && bottom ? "█" : top ? "▀" : bottom ? "▄" : " ";
    }
    text += '\n';
  }
  return text;
}

namespace {

// Writes the image through `png`; false when libpng gave up. Only plain values live
// here, as libpng reports errors by jumping back to the setjmp.
bool writeImage(png_structp png, png_infop info, const Symbol& symbol, int quietZone, int scale,
                int side, png_byte* row, size_t rowBytes) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, static_cast<png_uint_32>(side), static_cast<png_uint_32>(side), 1,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < side; ++y) {
    std::fill(row, row + rowBytes, 0);
    for (int x = 0; x < side; ++x) {
      // A set bit is white in a one-bit grey image.
      if (lightAt(symbol, quietZone, x / scale, y / scale)) {
        row[static_cast<size_t>(x) / 8] |= static_cast<png_byte>(0x80 >> (x % 8));
      }
    }
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

Result<std::string> encodePNG(const Symbol& symbol, int scale) {
  constexpr int kQuietZone = 4;
  const int side = (symbol.size + 2 * kQuietZone) * scale;
  std::string out;
  std::vector<png_byte> row(static_cast<size_t>(side + 7) / 8);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool written = false;
  if (info) {
    png_set_write_fn(png, &out, appendToString, nullptr);
    written = writeImage(png, info, symbol, kQuietZone, scale, side, row.data(), row.size());
  }
  png_destroy_write_struct(&png, info ? &info : nullptr);
  if (!written) return fail("failed to write PNG image");
  return out;
}

}  // namespace stashwick::qr
