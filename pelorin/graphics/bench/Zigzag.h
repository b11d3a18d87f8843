#pragma once

#include "pelorin/graphics/Path.h"

#include <random>

namespace pelorin::bench {

// A 10,000-point zig-zag across a 1920 x 1080 picture: the polyline the stroke benchmarks share.
inline Path zigzag()
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> c(0, 1);
    Path p;
    p.startNewSubPath(0, 540);
    for (int i = 1; i < 10000; ++i)
        p.lineTo(1920.0f * float(i) / 10000, 100 + 880 * c(rng));
    return p;
}

} // namespace pelorin::bench
