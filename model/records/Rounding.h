#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// Double to integer conversions for frame rates and positions that may come from files or agents:
// a value out of the target's range must not reach a plain cast, whose result is undefined.
namespace lirvo {

// Halves away from zero; 0 when the value does not round to a 32-bit integer (NaN, infinities, huge).
inline std::int32_t roundToInt32(double value)
{
    const double rounded = std::round(value);
    if (!(rounded >= std::numeric_limits<std::int32_t>::min() && rounded <= std::numeric_limits<std::int32_t>::max()))
        return 0;
    return static_cast<std::int32_t>(rounded);
}

// The floor, held to the 64-bit range; NaN gives 0.
inline std::int64_t floorToInt64(double value)
{
    constexpr double kTwoPow63 = 9223372036854775808.0; // 2^63, the first double past the range
    const double floored = std::floor(value);
    if (std::isnan(floored))
        return 0;
    if (floored >= kTwoPow63)
        return std::numeric_limits<std::int64_t>::max();
    if (floored < -kTwoPow63)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(floored);
}

// Halves away from zero, held to the 64-bit range; NaN gives 0.
inline std::int64_t roundToInt64(double value) { return floorToInt64(std::round(value)); }

} // namespace lirvo
