/*
 * Compares two logs of recorded fills and returns a gtest result: sameDrawing walks both in step
 * and stops at the first difference, and its failure text carries both logs as printed by
 * describe. Text fills are compared by font height and glyphs, other fills by every element of
 * their outline. Both functions only read the logs they are given.
 */
#pragma once

// Compares two recorded drawings fill by fill.

#include "pelorin/widgets/tests/RecordingContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace pelorin::testing {

inline std::string describe(const std::vector<RecordedFill>& log)
{
    std::ostringstream s;
    for (const auto& r : log) {
        // std::hex stays set on the stream, so std::dec has to undo it before the counts are
        // written.
        s << r.kind << " #" << std::hex << r.argb << std::dec;
        if (r.kind == "text")
            s << " h=" << r.fontHeight << " n=" << r.glyphs;
        else
            s << " elements=" << r.outline.getElements().size() << " first=(" << r.outline.getElements()[0].x1 << ","
              << r.outline.getElements()[0].y1 << ")";
        s << "\n";
    }
    return s.str();
}

// Same fills in the same order, the same colours and outlines within 1e-4.
inline ::testing::AssertionResult sameDrawing(const std::vector<RecordedFill>& actual,
                                              const std::vector<RecordedFill>& expected)
{
    // describe runs only when a difference was found, so equal logs cost no formatting.
    const auto fail = [&](const std::string& why) {
        return ::testing::AssertionFailure() << why << "\nactual:\n" << describe(actual) << "expected:\n"
                                             << describe(expected);
    };
    // Comes first because the loop below indexes expected with positions taken from actual.
    if (actual.size() != expected.size())
        return fail("different number of fills");
    for (std::size_t i = 0; i < actual.size(); ++i) {
        const auto& a = actual[i];
        const auto& e = expected[i];
        if (a.kind != e.kind || a.argb != e.argb)
            return fail("fill " + std::to_string(i) + " differs in kind or colour");
        if (a.kind == "text") {
            if (std::abs(a.fontHeight - e.fontHeight) > 1e-4f || a.glyphs != e.glyphs)
                return fail("text " + std::to_string(i) + " differs");
            continue;
        }
        const auto& ae = a.outline.getElements();
        const auto& ee = e.outline.getElements();
        if (ae.size() != ee.size())
            return fail("outline " + std::to_string(i) + " has a different number of elements");
        for (std::size_t k = 0; k < ae.size(); ++k) {
            const auto& p = ae[k];
            const auto& q = ee[k];
            // The largest distance on either axis over three points, whatever the element's type;
            // the 1e-4 is absolute, not relative to size.
            const float d = std::max({std::abs(p.x1 - q.x1), std::abs(p.y1 - q.y1), std::abs(p.x2 - q.x2),
                                      std::abs(p.y2 - q.y2), std::abs(p.x3 - q.x3), std::abs(p.y3 - q.y3)});
            if (p.type != q.type || d > 1e-4f)
                return fail("outline " + std::to_string(i) + " element " + std::to_string(k) + " differs");
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace pelorin::testing
