#pragma once

#include <cairo.h>

#include <numbers>

namespace pelorin::bench {

// The rounded rectangle our paths build, as cairo arcs.
inline void cairoRoundedRectangle(cairo_t* cr, double x, double y, double w, double h, double r)
{
    constexpr double pi = std::numbers::pi;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -pi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, pi / 2);
    cairo_arc(cr, x + r, y + h - r, r, pi / 2, pi);
    cairo_arc(cr, x + r, y + r, r, pi, 3 * pi / 2);
    cairo_close_path(cr);
}

} // namespace pelorin::bench
