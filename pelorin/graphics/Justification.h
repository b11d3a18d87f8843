/*
 * Gives each basic placement choice its own bit, so one int can combine several.
 */
#pragma once

namespace pelorin {

// Placement flags for text and images.
struct Justification {
    static constexpr int left = 1;
    static constexpr int right = 2;
    static constexpr int centredHorizontally = 4;
    static constexpr int top = 8;
    static constexpr int bottom = 16;
    static constexpr int centredVertically = 32;
    static constexpr int horizontallyJustified = 64;
    // 4 | 32 is 36, so test for either part with &, not ==.
    static constexpr int centred = centredHorizontally | centredVertically;
};

} // namespace pelorin
