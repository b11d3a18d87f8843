#pragma once

namespace pelorin {

template <typename T>
struct Point {
    T x{};
    T y{};

    // Spelled out, so that Point<float>(x, y) also builds where a compiler lacks parenthesised aggregate
    // initialisation.
    constexpr Point() = default;
    constexpr Point(T px, T py) : x(px), y(py) {}

    constexpr Point operator+(Point o) const { return {x + o.x, y + o.y}; }
    constexpr Point operator-(Point o) const { return {x - o.x, y - o.y}; }
    friend constexpr bool operator==(Point, Point) = default;
};

} // namespace pelorin
