#pragma once

#include "pelorin/graphics/AffineTransform.h"
#include "pelorin/graphics/Path.h"

// The hard-edged fill of a mask outline: the mask code's own coverage scan, so that the soft edge built on
// it does not change with the drawing back end.
namespace lirvo {

// Fills `path`, mapped by `t` into raster pixels, with non-zero winding over a width x height grid of
// floats (row-major, `out` holds width x height values, overwritten). Coverage comes in steps of 1/255,
// as an 8-bit alpha would give. A path with a non-finite point draws nothing.
void fillPathCoverage(const pelorin::Path& path, const pelorin::AffineTransform& t, int width, int height,
                      float* out);

} // namespace lirvo
