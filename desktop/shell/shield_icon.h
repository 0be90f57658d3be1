// The shield mark in the brand colour, drawn with cairo: the window icon and
// the packaged PNG icons come from this one drawing.
#pragma once

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

namespace stashwick::desktop {

// Draws the mark filling a size × size square at the origin.
void drawShield(cairo_t* cr, double size);

// A size × size RGBA image of the mark (the window icon is 32 × 32).
GdkPixbuf* shieldPixbuf(int size);

}  // namespace stashwick::desktop
