/*
 * Lets tests compare two float rectangles field by field, within a thousandth.
 */
#pragma once

#include "pelorin/graphics/Rectangle.h"

#include <gtest/gtest.h>

namespace lirvo::test {

inline void expectNearRect(pelorin::Rectangle<float> actual, pelorin::Rectangle<float> expected)
{
    // These checks do not stop the test, so each differing field is reported.
    EXPECT_NEAR(actual.x, expected.x, 1e-3);
    EXPECT_NEAR(actual.y, expected.y, 1e-3);
    EXPECT_NEAR(actual.width, expected.width, 1e-3);
    EXPECT_NEAR(actual.height, expected.height, 1e-3);
}

} // namespace lirvo::test
