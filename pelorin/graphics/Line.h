#pragma once

#include "pelorin/graphics/Point.h"

namespace pelorin {

// A straight segment between two points.
template <typename T>
struct Line {
    Point<T> start;
    Point<T> end;

    friend constexpr bool operator==(const Line&, const Line&) = default;
};

} // namespace pelorin
