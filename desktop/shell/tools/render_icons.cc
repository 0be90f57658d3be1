// Build-time generator: writes the shield mark as PNG files of the given sizes.
//
//   stashwick-render-icons OUTPUT_DIR SIZE...   → OUTPUT_DIR/<SIZE>.png
#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "shield_icon.h"

// Renders the shield into a square ARGB32 image for each SIZE argument and writes it to
// OUTPUT_DIR/<SIZE>.png, naming the file after the argument text as typed. It exits with 2 on a
// usage error or a size outside 1..1024; atoi gives 0 for a non-number, so "abc" is refused. It
// exits with 1 on the first failed PNG write, and images written before that failure are kept.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR SIZE...\n", argv[0]);
    return 2;
  }
  for (int i = 2; i < argc; ++i) {
    int size = std::atoi(argv[i]);
    if (size <= 0 || size > 1024) {
      std::fprintf(stderr, "render-icons: bad size %s\n", argv[i]);
      return 2;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    stashwick::desktop::drawShield(cr, size);
    cairo_destroy(cr);
    std::string path = std::string(argv[1]) + "/" + argv[i] + ".png";
    cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
      std::fprintf(stderr, "render-icons: %s: %s\n", path.c_str(), cairo_status_to_string(status));
      return 1;
    }
  }
  return 0;
}
