#pragma once

#include <cstdint>

namespace pelorin {

// A positive decimal significand × 10^exponent. The significand may end in zeros.
struct DecimalDigits {
    std::uint64_t significand;
    int exponent;
};

// The fewest significant digits that read back (round to nearest, ties to even) as `value`, and among
// those the nearest to it, an exact tie going to the even last digit: the digits std::to_chars gives in
// its shortest form. `value` must be finite and above zero.
DecimalDigits shortestDigits(double value);

} // namespace pelorin
