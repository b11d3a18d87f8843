#pragma once

#include "pelorin/graphics/AffineTransform.h"
#include "pelorin/graphics/Point.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace pelorin {

// Clamps a 64-bit coordinate into the int range.
constexpr int clampToInt(std::int64_t v)
{
    return int(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX));
}

// Converts a float coordinate to int: NaN counts as 0, values beyond the range are clamped.
inline int floatToIntClamped(double v)
{
    if (std::isnan(v))
        return 0;
    if (v <= double(INT_MIN))
        return INT_MIN;
    if (v >= double(INT_MAX))
        return INT_MAX;
    return int(v);
}

// x, y, width and height; right = x + width, bottom = y + height. A rectangle whose width or height is
// not positive is empty. Integer rectangles take their right and bottom edges in 64 bits, so edges near
// the int limits never overflow.
template <typename T>
struct Rectangle {
    // The type in which edges are computed: 64-bit for int rectangles.
    using Edge = std::conditional_t<std::is_integral_v<T>, std::int64_t, T>;

    T x{}, y{}, width{}, height{};

    // Spelled out, so that Rectangle<float>(x, y, w, h) also builds where a compiler lacks parenthesised
    // aggregate initialisation.
    constexpr Rectangle() = default;
    constexpr Rectangle(T left, T top, T w, T h) : x(left), y(top), width(w), height(h) {}

    constexpr Edge getRight() const { return Edge(x) + Edge(width); }
    constexpr Edge getBottom() const { return Edge(y) + Edge(height); }
    constexpr bool isEmpty() const { return !(width > T(0) && height > T(0)); }

    // Builds a rectangle from edges, clamping int sizes into the int range.
    static constexpr Rectangle fromEdges(Edge left, Edge top, Edge right, Edge bottom)
    {
        if constexpr (std::is_integral_v<T>)
            return {clampToInt(left), clampToInt(top), clampToInt(right - left), clampToInt(bottom - top)};
        else
            return {left, top, right - left, bottom - top};
    }

    constexpr Rectangle getIntersection(const Rectangle& o) const
    {
        const Edge x0 = std::max(Edge(x), Edge(o.x)), x1 = std::min(getRight(), o.getRight());
        const Edge y0 = std::max(Edge(y), Edge(o.y)), y1 = std::min(getBottom(), o.getBottom());
        if (x1 > x0 && y1 > y0)
            return fromEdges(x0, y0, x1, y1);
        return {};
    }

    constexpr bool intersects(const Rectangle& o) const { return !getIntersection(o).isEmpty(); }

    constexpr Rectangle getUnion(const Rectangle& o) const
    {
        if (isEmpty())
            return o;
        if (o.isEmpty())
            return *this;
        return fromEdges(std::min(Edge(x), Edge(o.x)), std::min(Edge(y), Edge(o.y)),
                         std::max(getRight(), o.getRight()), std::max(getBottom(), o.getBottom()));
    }

    constexpr bool contains(Point<T> p) const
    {
        return Edge(p.x) >= Edge(x) && Edge(p.y) >= Edge(y) && Edge(p.x) < getRight() && Edge(p.y) < getBottom();
    }

    // floor of the left and top, ceiling of the right and bottom.
    Rectangle<int> getSmallestIntegerContainer() const
        requires std::is_floating_point_v<T>
    {
        const int left = floatToIntClamped(std::floor(double(x)));
        const int top = floatToIntClamped(std::floor(double(y)));
        const int right = floatToIntClamped(std::ceil(double(T(x + width))));
        const int bottom = floatToIntClamped(std::ceil(double(T(y + height))));
        return Rectangle<int>::fromEdges(left, top, right, bottom);
    }

    // The bounding box of the four transformed corners.
    Rectangle transformedBy(const AffineTransform& t) const
        requires std::is_floating_point_v<T>
    {
        float xs[4] = {float(x), float(x + width), float(x), float(x + width)};
        float ys[4] = {float(y), float(y), float(y + height), float(y + height)};
        for (int i = 0; i < 4; ++i)
            t.transformPoint(xs[i], ys[i]);
        const auto [x0, x1] = std::minmax({xs[0], xs[1], xs[2], xs[3]});
        const auto [y0, y1] = std::minmax({ys[0], ys[1], ys[2], ys[3]});
        return {T(x0), T(y0), T(x1 - x0), T(y1 - y0)};
    }

    friend constexpr bool operator==(const Rectangle&, const Rectangle&) = default;
};

} // namespace pelorin
