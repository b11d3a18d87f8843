#pragma once

#include "pelorin/graphics/Path.h"

// The outline of a convex closed shape as one ring without overlaps, for shapes whose round-joined stroke
// must cover exactly the band around the edge: a stroke built from overlapping pieces counts the coverage
// of their shared edge pixels more than once.
namespace lirvo {

// Sets `ring` to the band of `thickness` centred on the edge of `shape` (its round-joined stroke) and
// returns true when the shape is one closed convex sub-path; false, leaving `ring` alone, otherwise.
bool convexOutlineRing(const pelorin::Path& shape, float thickness, pelorin::Path& ring);

} // namespace lirvo
