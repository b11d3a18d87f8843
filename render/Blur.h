#pragma once

#include "pelorin/graphics/Image.h"

// Neighbourhood filters of the layer chain, on premultiplied ARGB pictures.
namespace lirvo {

// A Gaussian of about `radius` pixels as three rounds of box filters (each a horizontal pass, then a
// vertical one) with the edge samples repeated; sums are integer and each average drops its remainder.
// Below 0.5 nothing changes. A picture that is not ARGB becomes ARGB first.
void blurImage(pelorin::Image& picture, double radius);

// The window half-width that `blurImage` uses for `radius`: at least 1, and held to a bound so the sums
// stay small.
int boxRadiusFor(double radius);

// Unsharp mask: every colour channel moves away from its 1-pixel blur by `amount` / 100 of the difference,
// held to 0..alpha; alpha stays.
void sharpenImage(const pelorin::Image& picture, double amount);

} // namespace lirvo
