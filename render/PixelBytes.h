#pragma once

#include <cstdint>

namespace lirvo {

// A channel value to its stored byte: halves away from zero, NaN to 0, limited to 0..255 before
// converting. The fraction v - floor(v) is exact, so halves are judged exactly without a library call.
// Written as selects so that loops over rows of channels vectorise.
inline std::uint32_t roundToByte(float v)
{
    const float held = v > 0.0f ? (v < 255.0f ? v : 255.0f) : 0.0f;
    const std::int32_t whole = static_cast<std::int32_t>(held);
    return static_cast<std::uint32_t>(whole + (held - float(whole) >= 0.5f ? 1 : 0));
}

} // namespace lirvo
