/*
 * Pins down the float layout of a mask path, and which effects count as an attached mask. Three
 * floats lead the encoded data and six follow for each point; decoding has to cope with data that
 * is cut short or carries nonsense in those leading floats. The last test builds catalogue effects
 * and varies their type, parameter count and thirteenth value.
 */
#include "model/catalogue/Effect.h"
#include "model/catalogue/EffectCatalogue.h"
#include "model/catalogue/MaskPath.h"

#include <gtest/gtest.h>

#include <limits>

namespace lirvo {
namespace {

TEST(MaskPath, EncodeDecodeRoundTrips)
{
    for (const bool closed : {true, false}) {
        MaskPath path;
        path.closed = closed;
        for (int i = 0; i < 4; ++i)
            path.points.push_back({float(i), -1.5f * float(i), 0.25f, 0, -3, 1e6f});
        const std::vector<float> data = path.encode();
        EXPECT_EQ(data.size(), 3u + 6u * 4u);
        EXPECT_EQ(MaskPath::decode(data), path);
    }
    EXPECT_EQ(MaskPath::decode(MaskPath{}.encode()), MaskPath{});
}

TEST(MaskPath, ShortOrForeignDataDecodesToWhatItHoldsInFull)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::vector<float> data;
        std::size_t points;
        bool closed;
    };
    // The third float claims five points, but 14 floats follow: two points of six and two left
    // over, so two are decoded.
    std::vector<float> twoAndAHalf = {1, 1, 5};
    for (int i = 0; i < 14; ++i)
        twoAndAHalf.push_back(float(i));
    // Fewer than three floats, or a first float other than 1, give an empty closed path. Otherwise
    // the second float sets closed, and the third is a count limited to the complete points
    // present: 1e30 yields the one point held, -4 and NaN yield none.
    const std::vector<Case> cases = {
        {{}, 0, true},
        {{1, 0}, 0, true},
        {{2, 0, 0}, 0, true},
        {{nan, 0, 0}, 0, true},
        {{1, 0, 0}, 0, false},
        {{1, 0, -4, 1, 2, 3, 4, 5, 6}, 0, false},
        {{1, 0, nan, 1, 2, 3, 4, 5, 6}, 0, false},
        {{1, 0, 1e30f, 1, 2, 3, 4, 5, 6}, 1, false},
        {twoAndAHalf, 2, true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const MaskPath path = MaskPath::decode(cases[i].data);
        EXPECT_EQ(path.points.size(), cases[i].points) << i;
        EXPECT_EQ(path.closed, cases[i].closed) << i;
    }
}

TEST(MaskPath, OnlyAMaskAppliedToThePreviousEffectIsAttached)
{
    Effect mask = makeEffect(EffectType::mask);
    ASSERT_GE(mask.params.size(), 13u);
    EXPECT_FALSE(mask.isAttachedMask());
    mask.params[12].value = 1.0;
    EXPECT_TRUE(mask.isAttachedMask());
    // Index 12 no longer exists, so the answer must be false without reading it.
    mask.params.resize(12);
    EXPECT_FALSE(mask.isAttachedMask());
    Effect blur = makeEffect(EffectType::gaussianBlur);
    // Same value at the same index as the mask above, so only the effect type can make the
    // difference.
    blur.params.resize(13);
    blur.params[12].value = 1.0;
    EXPECT_FALSE(blur.isAttachedMask());
}

} // namespace
} // namespace lirvo
