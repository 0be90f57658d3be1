/*
 * Turns a byte string into a QR Symbol with libqrencode, then draws that symbol either as
 * half-block terminal text or as a one-bit greyscale PNG built with libpng. Both libraries are
 * reached only through the function pointers in Libraries, which libraries() loads once. encode
 * and encodePNG return its error when loading failed, and the libpng write callback reads the same
 * table. lightAt is shared by both drawings and adds the quiet zone as light modules around the
 * symbol.
 */
#include "qr/qr.h"

#include <dlfcn.h>
#include <png.h>
#include <qrencode.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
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

// libqrencode and libpng are opened with dlopen when a code is first made, so that
// the many runs that never make one do not pay for loading them (and zlib) at start.
struct Libraries {
  decltype(&::QRcode_encodeData) encodeData;
  decltype(&::QRcode_free) freeCode;
  decltype(&::png_create_write_struct) createWriteStruct;
  decltype(&::png_create_info_struct) createInfoStruct;
  decltype(&::png_destroy_write_struct) destroyWriteStruct;
  decltype(&::png_set_write_fn) setWriteFn;
  decltype(&::png_get_io_ptr) getIoPtr;
  decltype(&::png_set_longjmp_fn) setLongjmpFn;
  decltype(&::png_set_IHDR) setIHDR;
  decltype(&::png_write_info) writeInfo;
  decltype(&::png_write_row) writeRow;
  decltype(&::png_write_end) writeEnd;
};

constexpr const char* kQrencodeLibrary = "libqrencode.so.4";
constexpr const char* kPngLibrary = "libpng16.so.16";

template <typename F>
bool bind(void* library, const char* name, F& function) {
  function = reinterpret_cast<F>(::dlsym(library, name));
  return function != nullptr;
}

Result<Libraries> openLibraries() {
  // RTLD_NOW resolves every symbol at load time, so a broken library fails here with a message
  // rather than on a later call; RTLD_LOCAL keeps its symbols out of lookups made for other
  // libraries.
  void* qrencode = ::dlopen(kQrencodeLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!qrencode) {
    return fail(std::string("QR codes need ") + kQrencodeLibrary +
                " (Debian package libqrencode4): " + ::dlerror());
  }
  void* png = ::dlopen(kPngLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!png) {
    return fail(std::string("QR code images need ") + kPngLibrary +
                " (Debian package libpng16-16): " + ::dlerror());
  }
  Libraries l{};
  // The chain stops at the first missing symbol, so the dlerror text below describes that one.
  bool found = bind(qrencode, "QRcode_encodeData", l.encodeData) &&
               bind(qrencode, "QRcode_free", l.freeCode) &&
               bind(png, "png_create_write_struct", l.createWriteStruct) &&
               bind(png, "png_create_info_struct", l.createInfoStruct) &&
               bind(png, "png_destroy_write_struct", l.destroyWriteStruct) &&
               bind(png, "png_set_write_fn", l.setWriteFn) &&
               bind(png, "png_get_io_ptr", l.getIoPtr) &&
               bind(png, "png_set_longjmp_fn", l.setLongjmpFn) &&
               bind(png, "png_set_IHDR", l.setIHDR) && bind(png, "png_write_info", l.writeInfo) &&
               bind(png, "png_write_row", l.writeRow) && bind(png, "png_write_end", l.writeEnd);
  if (!found) return fail(std::string("QR code libraries lack a function: ") + ::dlerror());
  return l;
}

// Opened once per run; the handles stay open until the process ends.
const Result<Libraries>& libraries() {
  // A failure is cached too: later calls get the same error without trying dlopen again.
  static const Result<Libraries> opened = openLibraries();
  return opened;
}

// Light modules of the symbol with its quiet zone around it.
bool lightAt(const Symbol& symbol, int quietZone, int x, int y) {
  x -= quietZone;
  y -= quietZone;
  // Anything outside the symbol, including the negative coordinates of the quiet zone, is light.
  if (x < 0 || y < 0 || x >= symbol.size || y >= symbol.size) return true;
  return !symbol.dark(x, y);
}

void appendToString(png_structp png, png_bytep data, png_size_t length) {
  // The io pointer is the std::string that encodePNG registered through setWriteFn.
  auto* out = static_cast<std::string*>(libraries()->getIoPtr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}

}  // namespace

Result<Symbol> encode(std::string_view data, Level preferred) {
  if (data.empty()) return fail("nothing to encode in a QR code");
  if (data.size() > kMaxBytes) {
    return fail("too large for a QR code: " + std::to_string(data.size()) +
                " bytes (one QR code holds at most " + std::to_string(kMaxBytes) + ")");
  }
  const auto& lib = libraries();
  if (!lib) return std::unexpected(lib.error());
  auto freeCode = [&lib](QRcode* code) { lib->freeCode(code); };
  // Counts down the enum's values from preferred to kLow, which is 0; for example, kQuartile tries
  // Q, then M, then L.
  for (int level = static_cast<int>(preferred); level >= 0; --level) {
    // Cleared so that an errno left over from earlier calls is not mistaken for this attempt's
    // reason.
    errno = 0;
    std::unique_ptr<QRcode, decltype(freeCode)> code(
        lib->encodeData(static_cast<int>(data.size()),
                        reinterpret_cast<const unsigned char*>(data.data()), 0,
                        toLibrary(static_cast<Level>(level))),
        freeCode);
    if (!code) {
      if (errno == ERANGE) continue;  // too long at this level; try a lower one
      return fail("failed to encode QR code: " +
                  std::string(errno == ENOMEM ? "out of memory" : "invalid input"));
    }
    Symbol symbol;
    symbol.size = code->width;
    symbol.modules.resize(static_cast<size_t>(code->width) * code->width);
    // libqrencode stores each module as a byte whose lowest bit is set for dark; the other bits
    // are dropped.
    for (size_t i = 0; i < symbol.modules.size(); ++i) symbol.modules[i] = code->data[i] & 1;
    return symbol;
  }
  return fail("too large for a QR code: " + std::to_string(data.size()) +
              " bytes (one QR code holds at most " + std::to_string(kMaxBytes) + ")");
}

int terminalWidth(const Symbol& symbol, int quietZone) { return symbol.size + 2 * quietZone; }

std::string renderTerminal(const Symbol& symbol, int quietZone, bool colours) {
  const int total = terminalWidth(symbol, quietZone);
  std::string text;
  // Each output line covers rows y and y + 1. With a 21-module symbol and quiet zone 2, total is
  // 25, which gives 13 lines; the last has only a top row, because bottom counts as dark past the
  // end.
  for (int y = 0; y < total; y += 2) {
    if (colours) text += "\x1b[97;40m";
    for (int x = 0; x < total; ++x) {
      bool top = lightAt(symbol, quietZone, x, y);
      bool bottom = y + 1 < total && lightAt(symbol, quietZone, x, y + 1);
      text += top && bottom ? "█" : top ? "▀" : bottom ? "▄" : " ";
    }
    if (colours) text += "\x1b[0m";
    text += '\n';
  }
  return text;
}

namespace {

// Writes the image through `png`; false when libpng gave up. Only plain values live
// here, as libpng reports errors by jumping back to the setjmp.
bool writeImage(const Libraries& lib, png_structp png, png_infop info, const Symbol& symbol,
                int quietZone, int scale, int side, png_byte* row, size_t rowBytes) {
  // libpng longjmps back here on any error; setjmp then returns nonzero and the function reports
  // failure.
  if (setjmp(*lib.setLongjmpFn(png, longjmp, sizeof(jmp_buf)))) return false;
  lib.setIHDR(png, info, static_cast<png_uint_32>(side), static_cast<png_uint_32>(side), 1,
              PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
              PNG_FILTER_TYPE_DEFAULT);
  lib.writeInfo(png, info);
  for (int y = 0; y < side; ++y) {
    // Zero bits are black, so each row starts all dark and only light pixels are set.
    std::fill(row, row + rowBytes, 0);
    for (int x = 0; x < side; ++x) {
      // A set bit is white in a one-bit grey image.
      if (lightAt(symbol, quietZone, x / scale, y / scale)) {
        // Bits run most significant first: pixel 0 is 0x80 of byte 0, and pixel 9 is 0x40 of byte
        // 1.
        row[static_cast<size_t>(x) / 8] |= static_cast<png_byte>(0x80 >> (x % 8));
      }
    }
    lib.writeRow(png, row);
  }
  lib.writeEnd(png, nullptr);
  return true;
}

}  // namespace

Result<std::string> encodePNG(const Symbol& symbol, int scale) {
  constexpr int kQuietZone = 4;
  // With a 21-module symbol and scale 8, side is (21 + 8) * 8 = 232 pixels, and each one-bit row
  // needs (232 + 7) / 8 = 29 bytes.
  const int side = (symbol.size + 2 * kQuietZone) * scale;
  const auto& lib = libraries();
  if (!lib) return std::unexpected(lib.error());
  std::string out;
  std::vector<png_byte> row(static_cast<size_t>(side + 7) / 8);
  png_structp png = lib->createWriteStruct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? lib->createInfoStruct(png) : nullptr;
  bool written = false;
  if (info) {
    lib->setWriteFn(png, &out, appendToString, nullptr);
    written = writeImage(*lib, png, info, symbol, kQuietZone, scale, side, row.data(), row.size());
  }
  // Runs on every path, including after a longjmp, and passes info only when it was created.
  lib->destroyWriteStruct(&png, info ? &info : nullptr);
  if (!written) return fail("failed to write PNG image");
  return out;
}

}  // namespace stashwick::qr
