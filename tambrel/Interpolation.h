#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Reads between the samples of circular delay lines.
namespace tambrel {

// `by` samples before `from` on a circle of `length` samples.
inline double wrapBehind(double from, double by, std::size_t length)
{
    double p = from - by;
    while (p < 0.0)
        p += static_cast<double>(length);
    return p;
}

// The 4-point Catmull-Rom cubic through q1 and q2, at t from q1, with q0 before and q3 after them; for one
// float or, lane by lane with the same operations, a vector of them (always inlined, so that vectors never
// cross a call).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi" // always inlined: no vector crosses a call
template <typename V>
[[gnu::always_inline]] inline V catmullRom(const V& q0, const V& q1, const V& q2, const V& q3, const V& t)
{
    const V k1 = (q3 - q0) / 2.0f + 1.5f * (q1 - q2);
    const V k2 = q0 - 2.5f * q1 + 2.0f * q2 - q3 / 2.0f;
    const V k3 = (q2 - q0) / 2.0f;
    return ((k1 * t + k2) * t + k3) * t + q1;
}
#pragma GCC diagnostic pop

// The cubic through the samples around `position` (not negative), indices wrapping.
inline float catmullRom(const std::vector<float>& line, double position)
{
    const std::size_t size = line.size();
    // Through a signed integer: the unsigned conversion takes a slow path on x86-64.
    const auto whole = static_cast<std::int64_t>(position);
    const auto i = static_cast<std::size_t>(whole);
    const auto t = static_cast<float>(position - static_cast<double>(whole));
    if (i >= 1 && i + 2 < size)
        return catmullRom(line[i - 1], line[i], line[i + 1], line[i + 2], t);
    const float q0 = line[i == 0 ? size - 1 : i - 1];
    const float q1 = line[i];
    const float q2 = line[i + 1 >= size ? i + 1 - size : i + 1];
    const float q3 = line[i + 2 >= size ? i + 2 - size : i + 2];
    return catmullRom(q0, q1, q2, q3, t);
}

} // namespace tambrel
