/*
 * Draws the shield mark with cairo on a 24-unit grid, scaled to the requested size: a filled
 * outline with a darker border, then a white check mark. shieldPixbuf renders it into an ARGB
 * surface and copies that into a new pixbuf, which the caller owns.
 */
#include "shield_icon.h"

#include <gdk/gdk.h>

namespace stashwick::desktop {

void drawShield(cairo_t* cr, double size) {
  // The save and restore keep the scale and line settings out of the caller's cairo state.
  cairo_save(cr);
  // Drawn on a 24 × 24 grid, like the page's own shield.svg.
  cairo_scale(cr, size / 24.0, size / 24.0);
  cairo_move_to(cr, 12, 1.5);
  cairo_line_to(cr, 20.5, 4.5);
  cairo_line_to(cr, 20.5, 11.5);
  cairo_curve_to(cr, 20.5, 16.8, 17, 20.6, 12, 22.5);
  cairo_curve_to(cr, 7, 20.6, 3.5, 16.8, 3.5, 11.5);
  cairo_line_to(cr, 3.5, 4.5);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 0x0e / 255.0, 0xa5 / 255.0, 0xe9 / 255.0);  // #0ea5e9
  // fill_preserve keeps the path, so the same outline can be stroked.
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0x03 / 255.0, 0x69 / 255.0, 0xa1 / 255.0);  // #0369a1
  cairo_set_line_width(cr, 1.5);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);

  cairo_move_to(cr, 8.2, 12.2);
  cairo_line_to(cr, 10.9, 14.9);
  cairo_line_to(cr, 15.9, 9.4);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, 2.2);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_stroke(cr);
  cairo_restore(cr);
}

GdkPixbuf* shieldPixbuf(int size) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  drawShield(cr, size);
  cairo_destroy(cr);
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, size, size);
  // The pixbuf holds a copy of the pixels, so the surface can go.
  cairo_surface_destroy(surface);
  return pixbuf;
}

}  // namespace stashwick::desktop
