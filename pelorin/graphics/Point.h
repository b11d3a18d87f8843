#pragma once

namespace pelorin {

template <typename T>
struct Point {
    T x{};
    T y{};

    constexpr Point operator+(Point o) const { return {x + o.x, y + o.y}; }
    constexpr Point operator-(Point o) const { return {x - o.x, y - o.y}; }
    friend constexpr bool operator==(Point, Point) = default;
};

} // namespace pelorin
