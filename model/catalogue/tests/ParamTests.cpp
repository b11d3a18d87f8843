/*
 * Fixes how a parameter yields a value at a frame and how edits change its keys. Without keys the
 * static value answers for every frame; with keys, the pair around the frame is interpolated and
 * the outer keys extend to both sides. The edit tests check that the static value and the key list
 * hand over to each other when animation is switched or the last key goes, and that keys stay in
 * frame order with their flags.
 */
#include "model/catalogue/Param.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace lirvo {
namespace {

struct Flags {
    bool hold = false;
    bool easeIn = false;
    bool easeOut = false;
};

// Keys (0, 0) and (10, 100): the first key's hold and easeOut and the second's easeIn shape the segment.
Param ramp(Flags first = {}, Flags second = {})
{
    Param p;
    p.value = -7; // ignored while there are keys
    p.keys = {{0, 0.0, first.hold, first.easeIn, first.easeOut}, {10, 100.0, second.hold, second.easeIn, second.easeOut}};
    return p;
}

TEST(ParamValueAt, FollowsTheSegmentShape)
{
    struct Case {
        const char* what;
        Flags first;
        Flags second;
        std::int64_t frame;
        double expected;
    };
    // With t as the fraction of the segment, easing in at frame 5 gives 1 - (1 - 0.5)² = 0.75, and
    // easing out gives 0.5² = 0.25. Both together give 3t² - 2t³, which at t = 0.2 is 0.12 - 0.016
    // = 0.104, hence 10.4. The INT64 rows need the outer keys to answer before any frame
    // difference is taken, as that subtraction could overflow.
    const Case cases[] = {
        {"linear", {}, {}, 5, 50},
        {"linear, quarter", {}, {}, 3, 30},
        {"ease into the second key", {}, {false, true, false}, 5, 75},
        {"ease out of the first key", {false, false, true}, {}, 5, 25},
        {"both: smoothstep", {false, false, true}, {false, true, false}, 5, 50},
        {"smoothstep, quarter", {false, false, true}, {false, true, false}, 2, 10.4},
        {"hold", {true, false, false}, {}, 9, 0},
        {"hold wins over easing", {true, false, true}, {false, true, false}, 5, 0},
        {"hold ends at the next key", {true, false, false}, {}, 10, 100},
        {"before the first key", {}, {}, -3, 0},
        {"on the first key", {}, {}, 0, 0},
        {"on the last key", {}, {}, 10, 100},
        {"after the last key", {}, {}, 250, 100},
        {"far before", {}, {}, INT64_MIN, 0},
        {"far after", {}, {}, INT64_MAX, 100},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(ramp(c.first, c.second).valueAt(c.frame), c.expected) << c.what;
}

TEST(ParamValueAt, StaticSingleAndManyKeys)
{
    Param p;
    p.value = 7;
    EXPECT_EQ(p.valueAt(-100), 7);
    EXPECT_EQ(p.valueAt(100), 7);

    p.keys = {{5, 42.0}};
    for (std::int64_t frame : {-10, 5, 6, 1000})
        EXPECT_EQ(p.valueAt(frame), 42.0);

    // Many keys: each frame in the middle lands on the right segment.
    Param steps;
    // Key k sits on frame 10k with value 10k, so the expected value at a frame is the frame number
    // itself.
    for (std::int64_t k = 0; k < 100; ++k)
        steps.keys.push_back({k * 10, double(k) * 10});
    // A step of 7 against keys 10 apart reaches every offset within a segment, on the keys as well
    // as between them.
    for (std::int64_t frame = 0; frame <= 990; frame += 7)
        EXPECT_DOUBLE_EQ(steps.valueAt(frame), double(frame)) << frame;
}

TEST(ParamValueAt, ToleratesKeysOutOfOrderOrOnOneFrame)
{
    // A damaged file can break the order; evaluation stays inside the list.
    Param twins;
    // Frame 4 is 4/5 of the way from 0 to 10, so 8. Frame 7 is 2/5 of the way from 20 to 40, so
    // 28. The segment between the twins has length zero and must never be divided by.
    twins.keys = {{0, 0.0}, {5, 10.0}, {5, 20.0}, {10, 40.0}};
    EXPECT_DOUBLE_EQ(twins.valueAt(4), 8.0);
    EXPECT_DOUBLE_EQ(twins.valueAt(5), 20.0) << "the later of the two keys on frame 5 starts the next segment";
    EXPECT_DOUBLE_EQ(twins.valueAt(7), 28.0);

    Param shuffled;
    shuffled.keys = {{0, 0.0}, {50, 1.0}, {20, 2.0}, {30, 3.0}, {100, 4.0}};
    // No particular value is promised for a shuffled list, only a finite one, from before the
    // first key to past the last.
    for (std::int64_t frame = -5; frame <= 105; ++frame)
        EXPECT_TRUE(std::isfinite(shuffled.valueAt(frame))) << frame;
}

TEST(ParamEdits, SetValueAt)
{
    Param still;
    still.value = 1;
    still.setValueAt(4, 9);
    EXPECT_EQ(still.value, 9);
    EXPECT_TRUE(still.keys.empty());

    Param eased = ramp({}, {false, true, false});
    // Writing on a frame that has a key changes its value and keeps its easing.
    eased.setValueAt(10, 80);
    EXPECT_EQ(eased.keys, (std::vector<Keyframe>{{0, 0}, {10, 80, false, true, false}}));

    Param p = ramp();
    // The three edits insert between, before and after the existing keys, and the list must stay
    // sorted each time.
    p.setValueAt(4, 5);
    p.setValueAt(-2, 1);
    p.setValueAt(12, 3);
    EXPECT_EQ(p.keys, (std::vector<Keyframe>{{-2, 1}, {0, 0}, {4, 5}, {10, 100}, {12, 3}}));
}

TEST(ParamEdits, SetAnimated)
{
    Param p = ramp();
    // Switching animation off keeps the value seen at the given frame: halfway up the ramp is 50,
    // which replaces the static -7.
    p.setAnimated(false, 5);
    EXPECT_EQ(p.value, 50);
    EXPECT_TRUE(p.keys.empty());
    p.setAnimated(false, 9);
    EXPECT_EQ(p.value, 50) << "already static";

    Param q;
    q.value = 7;
    q.setAnimated(true, 12);
    EXPECT_EQ(q.keys, (std::vector<Keyframe>{{12, 7}}));
    q.setAnimated(true, 20);
    EXPECT_EQ(q.keys.size(), 1u) << "already animated";
}

TEST(ParamEdits, FindAndMoveKeys)
{
    Param p = ramp({false, false, true});
    EXPECT_TRUE(p.hasKeyAt(0));
    EXPECT_FALSE(p.hasKeyAt(5));
    ASSERT_NE(p.findKey(10), nullptr);
    EXPECT_EQ(p.findKey(10)->value, 100);
    EXPECT_EQ(p.findKey(3), nullptr);

    Param replaced = p;
    // The target frame already has a key. The moved one takes its place, so that no two keys share
    // a frame.
    replaced.moveKey(0, 10);
    EXPECT_EQ(replaced.keys, (std::vector<Keyframe>{{10, 0, false, false, true}})) << "flags travel, target replaced";

    Param past = p;
    past.moveKey(0, 20);
    EXPECT_EQ(past.keys, (std::vector<Keyframe>{{10, 100}, {20, 0, false, false, true}})) << "reordered";

    Param unchanged = p;
    // Frame 3 has no key to move, and a move onto the key's own frame must not delete it as a
    // duplicate.
    unchanged.moveKey(3, 5);
    unchanged.moveKey(10, 10);
    EXPECT_EQ(unchanged, p);
}

TEST(ParamEdits, RemoveKey)
{
    Param only;
    only.keys = {{8, 42}};
    // The last key's value becomes the static value, so the parameter looks the same once it is no
    // longer animated.
    only.removeKey(8);
    EXPECT_EQ(only.value, 42);
    EXPECT_FALSE(only.animated());

    Param two = ramp();
    two.removeKey(0);
    EXPECT_EQ(two.keys, (std::vector<Keyframe>{{10, 100}}));
    EXPECT_TRUE(two.animated());
    two.removeKey(3);
    EXPECT_EQ(two.keys.size(), 1u);
    EXPECT_EQ(two.value, -7) << "removing a key elsewhere leaves the static value";
}

} // namespace
} // namespace lirvo
