/*
 * Two comparisons for the monitor tests: a rectangle check within 1e-3 that reports each field by
 * itself, and an exact image check that returns a bool for the caller to assert on.
 */
#pragma once

#include "pelorin/graphics/Image.h"
#include "pelorin/graphics/Rectangle.h"

#include <gtest/gtest.h>

namespace lirvo::test {

inline void expectNearRect(pelorin::Rectangle<float> actual, pelorin::Rectangle<float> expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-3);
    EXPECT_NEAR(actual.y, expected.y, 1e-3);
    EXPECT_NEAR(actual.width, expected.width, 1e-3);
    EXPECT_NEAR(actual.height, expected.height, 1e-3);
}

// Every pixel word equal, sizes included.
inline bool samePixels(const pelorin::Image& a, const pelorin::Image& b)
{
    // Sizes first: the loops below index both images by a's width and height.
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y).getARGB() != b.getPixelAt(x, y).getARGB())
                return false;
    return true;
}

} // namespace lirvo::test
