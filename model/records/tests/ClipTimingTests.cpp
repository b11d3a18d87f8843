/*
 * Checks how a clip turns a timeline position into a time in its source, and which keys the
 * graphic presets add to its effects. Source time is tested with hand-worked numbers and against
 * summedSourceTime, a plain frame-by-frame sum. Clip keeps running sums of an animated speed curve
 * between calls, so further tests edit the curve in place, copy the clip and call it from several
 * threads, looking for sums that are stale or shared. The preset tests compare whole key lists.
 */
#include "model/records/Clip.h"

#include "model/catalogue/EffectCatalogue.h"
#include "model/records/Sequence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <thread>
#include <vector>

namespace lirvo {
namespace {

// start 100, in 10 s, speed 2: the clip of the worked examples.
Clip exampleClip(ClipKind kind = ClipKind::video)
{
    Clip clip;
    clip.kind = kind;
    clip.start = 100;
    clip.dur = 500;
    clip.in = 10;
    clip.speed = 2;
    return clip;
}

// `value` counts only while `keys` is empty; with keys the speed comes from the curve.
Effect remapping(std::vector<Keyframe> keys, double value = 100, bool on = true)
{
    Effect effect = makeEffect(EffectType::timeRemapping);
    effect.on = on;
    effect.params[0].value = value;
    effect.params[0].keys = std::move(keys);
    return effect;
}

// The source time of an animated remap, summed frame by frame as the timing rule states it.
double summedSourceTime(const Clip& clip, const Param& curve, double position, double fps)
{
    // Several tests compare this result for exact equality, so the order of the additions,
    // products and divisions is part of the check; regrouping them would change the rounding.
    const double elapsed = position - double(clip.start);
    const double velocity = clip.reversed ? -clip.speed : clip.speed;
    double summed = 0;
    if (elapsed <= 0) {
        // Before the clip the curve's value at frame 0 applies throughout, and the negative
        // `elapsed` makes the time run backwards from the in point.
        summed = elapsed * curve.valueAt(0) / 100.0;
    } else {
        const auto whole = std::int64_t(std::floor(elapsed));
        for (std::int64_t frame = 0; frame < whole; ++frame)
            summed += curve.valueAt(frame) / 100.0;
        // Adds the frame under way by the part that has passed. With keys 100 % at 0 and 300 % at
        // 10, 2.5 frames give 1.0 + 1.2 + 1.4 / 2 = 2.9 frames of source, or 0.29 s at 10 fps.
        summed += curve.valueAt(whole) * (elapsed - double(whole)) / 100.0;
    }
    return clip.in + summed / fps * velocity;
}

// A speed curve with keys of every kind, all within `frames`.
std::vector<Keyframe> randomCurve(std::mt19937_64& random, int count, std::int64_t frames)
{
    std::uniform_int_distribution<std::int64_t> frame(0, frames);
    std::uniform_real_distribution<double> percent(5, 400);
    std::uniform_int_distribution<int> flags(0, 7);
    Param curve;
    curve.keys = {{0, percent(random)}};
    // Counts keys and not attempts, so `frames` must leave room for `count` different frames or
    // the loop would not end.
    while (curve.keys.size() < std::size_t(count)) {
        const int f = flags(random);
        curve.setValueAt(frame(random), percent(random));
        if (Keyframe* key = curve.findKey(curve.keys.back().frame)) {
            // Of the eight flag values, 1, 3 and 5 hold; 7 is kept for easing on both sides
            // without a hold.
            key->hold = (f & 1) != 0 && f != 7;
            key->easeIn = (f & 2) != 0;
            key->easeOut = (f & 4) != 0;
        }
    }
    return curve.keys;
}

TEST(ClipSourceTime, WorkedExamples)
{
    struct Case {
        const char* what;
        Clip clip;
        double position;
        double fps;
        double expected;
    };
    std::vector<Case> cases;
    Clip plain = exampleClip();
    // 50 frames at 25 fps are 2 s, doubled by the speed to 4 s and added to the in point of 10 s.
    // Reversed, the 4 s are subtracted instead, giving 6.
    cases.push_back({"speed 2", plain, 150, 25, 14});
    cases.push_back({"at the first frame", plain, 100, 25, 10});
    cases.push_back({"before the clip", plain, 75, 25, 8});

    Clip reversed = plain;
    reversed.reversed = true;
    cases.push_back({"reversed", reversed, 150, 25, 6});

    Clip held = plain;
    // A hold wins over position, speed and remapping alike, which is why this clip also carries a
    // curve that would otherwise move it.
    held.hold = 2.5;
    held.effects.push_back(remapping({{0, 100}, {10, 300}}));
    for (double position : {-1e9, 0.0, 150.0, 1e9})
        cases.push_back({"held", held, position, 25, 2.5});
    Clip heldAtZero = plain;
    // 0 is a real hold time, so it must not be read as "no hold".
    heldAtZero.hold = 0;
    cases.push_back({"held at the source's first frame", heldAtZero, 150, 25, 0});

    Clip remapped = plain;
    remapped.effects.push_back(remapping({}, 50));
    cases.push_back({"static remap multiplies the speed", remapped, 150, 25, 12});

    Clip curve;
    curve.start = 40;
    curve.effects.push_back(remapping({{0, 100}, {10, 300}}));
    cases.push_back({"animated, fraction of a frame", curve, 42.5, 10, 0.29});
    cases.push_back({"animated, whole frames", curve, 42, 10, 0.22});
    // The ramp's ten frames run from 1.0 to 2.8 and add up to 19; the last key's 300 % then
    // applies to each frame after it.
    cases.push_back({"animated, past the last key", curve, 55, 10, (19.0 + 5 * 3) / 10}); // frames 0-9 ramp, 10-14 at 300 %
    cases.push_back({"animated, before the clip", curve, 38, 10, -0.2});

    Clip firstDisabled = plain;
    // A disabled remap still ends the search, so the clip plays at its own speed. Had the second
    // one counted, the result would be 22.
    firstDisabled.effects.push_back(remapping({}, 50, false));
    firstDisabled.effects.push_back(remapping({}, 300));
    cases.push_back({"only the first remap counts", firstDisabled, 150, 25, 14});

    Clip noParam = plain;
    noParam.effects.push_back(remapping({}, 50));
    // Without the parameter there is no percentage to apply, and the speed stays as it is.
    noParam.effects.back().params.clear();
    cases.push_back({"a remap without its parameter", noParam, 150, 25, 14});

    for (ClipKind kind : {ClipKind::audio, ClipKind::nest, ClipKind::text}) {
        Clip other = exampleClip(kind);
        other.effects.push_back(remapping({}, 50));
        cases.push_back({"remap is for video clips only", other, 150, 25, 14});
    }

    for (const Case& c : cases)
        EXPECT_NEAR(c.clip.sourceTimeAt(c.position, c.fps), c.expected, 1e-12) << c.what << " at " << c.position;
}

TEST(ClipSourceTime, AnimatedRemapGivesTheFrameByFrameSum)
{
    std::mt19937_64 random(7);
    for (int round = 0; round < 4; ++round) {
        Clip clip = exampleClip();
        clip.reversed = round % 2 == 1;
        clip.effects.push_back(remapping(randomCurve(random, 50, 20000)));
        const Param& curve = clip.effects.back().params[0];
        // The clip starts at 100 and the keys end by frame 20,000, so this range covers positions
        // before the clip, along the curve and past its last key. A third of them are whole
        // frames, where the fractional part of the sum is 0.
        std::uniform_real_distribution<double> position(-50, 30000);
        for (int i = 0; i < 120; ++i) {
            const double p = i % 3 == 0 ? std::floor(position(random)) : position(random);
            ASSERT_EQ(clip.sourceTimeAt(p, 59.94), summedSourceTime(clip, curve, p, 59.94)) << p;
        }
    }
}

TEST(ClipSourceTime, CurveOutOfOrderGivesTheFrameByFrameSum)
{
    // A damaged file can leave the keys out of order; the sums must still be those of valueAt.
    Clip clip = exampleClip();
    clip.effects.push_back(remapping({{0, 100}, {900, 250}, {300, 50}, {300, 75}, {1200, 10}, {2000, 300}}));
    const Param& curve = clip.effects.back().params[0];
    // Position 400 is clip frame 300, which has two keys; 2099 and 2100 fall just before and on
    // the last key.
    for (double p : {100.0, 150.5, 400.0, 1033.25, 1500.0, 2099.0, 2100.0, 2500.75, 9000.0})
        EXPECT_EQ(clip.sourceTimeAt(p, 25), summedSourceTime(clip, curve, p, 25)) << p;
}

TEST(ClipSourceTime, FollowsEditsOfTheCurve)
{
    Clip clip = exampleClip();
    clip.effects.push_back(remapping({{0, 100}, {1000, 300}}));
    // Builds the sums for the unedited curve, so that the checks below would notice if they were
    // used again.
    const double before = clip.sourceTimeAt(900, 30);

    Param& curve = clip.effects.back().params[0];
    curve.keys[1].value = 50; // edited in place, as the file reader and the panels do
    EXPECT_EQ(clip.sourceTimeAt(900, 30), summedSourceTime(clip, curve, 900, 30));
    EXPECT_NE(clip.sourceTimeAt(900, 30), before);

    // Moves no key and changes no value, so a comparison of frames and values alone would miss
    // this edit.
    curve.keys[1].easeIn = true;
    EXPECT_EQ(clip.sourceTimeAt(900, 30), summedSourceTime(clip, curve, 900, 30));
    curve.setValueAt(400, 1000);
    EXPECT_EQ(clip.sourceTimeAt(900, 30), summedSourceTime(clip, curve, 900, 30));
    // The key at 400 becomes the first, and its value now applies to all the frames before it.
    curve.keys.erase(curve.keys.begin());
    EXPECT_EQ(clip.sourceTimeAt(900, 30), summedSourceTime(clip, curve, 900, 30));
}

TEST(ClipSourceTime, CopiesKeepTheirOwnCurves)
{
    Clip original = exampleClip();
    original.effects.push_back(remapping({{0, 100}, {1000, 300}}));
    const double warm = original.sourceTimeAt(800, 30); // builds the sums

    // Copied after the sums were built, so any that came along belong to a curve that is edited
    // next.
    Clip copy = original;
    EXPECT_EQ(copy, original) << "the cache takes no part in equality";
    copy.effects.back().params[0].keys[0].value = 20;
    EXPECT_EQ(copy.sourceTimeAt(800, 30), summedSourceTime(copy, copy.effects.back().params[0], 800, 30));
    EXPECT_EQ(original.sourceTimeAt(800, 30), warm);

    Clip assigned;
    // Assignment to an existing clip is checked apart from copy construction, as the two are
    // separate operations in C++.
    assigned = copy;
    assigned.effects.back().params[0].keys[1].value = 10;
    EXPECT_EQ(assigned.sourceTimeAt(800, 30), summedSourceTime(assigned, assigned.effects.back().params[0], 800, 30));
    EXPECT_EQ(copy.sourceTimeAt(800, 30), summedSourceTime(copy, copy.effects.back().params[0], 800, 30));
}

TEST(ClipSourceTime, HostilePositionsEndQuickly)
{
    Clip clip = exampleClip();
    clip.effects.push_back(remapping({{0, 100}, {10, 300}}));
    // NaN is unequal even to itself, so EXPECT_EQ could not check this.
    EXPECT_TRUE(std::isnan(clip.sourceTimeAt(std::nan(""), 30)));
    EXPECT_EQ(clip.sourceTimeAt(-std::numeric_limits<double>::infinity(), 30), -std::numeric_limits<double>::infinity());
    // Far too many frames to add one by one; the part after the last key has to be multiplied out.
    // Doubles of this size are 128 apart, hence the relative tolerance below.
    const double far = clip.sourceTimeAt(1e18, 30);
    EXPECT_TRUE(std::isfinite(far));
    // Past the summed range each frame counts at the last key's 300 %.
    EXPECT_NEAR(far, clip.in + (1e18 - 100) * 3 / 30 * clip.speed, 1e18 * 1e-9);
    EXPECT_EQ(clip.sourceTimeAt(std::numeric_limits<double>::infinity(), 30), std::numeric_limits<double>::infinity());
}

TEST(ClipSourceTime, ConstCallsFromSeveralThreads)
{
    Clip clip = exampleClip();
    std::mt19937_64 random(11);
    clip.effects.push_back(remapping(randomCurve(random, 50, 100000)));
    const Clip& shared = clip;
    const Param& curve = clip.effects.back().params[0];

    std::vector<double> expected;
    for (int i = 0; i < 64; ++i)
        expected.push_back(summedSourceTime(clip, curve, 100 + i * 2000.5, 60));
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Each thread walks forward so that the sums keep growing while others read them.
            for (int i = 0; i < 64; ++i)
                if (shared.sourceTimeAt(100 + i * 2000.5, 60) != expected[std::size_t(i)])
                    ++wrong[std::size_t(t)];
        });
    // The counters may be read only after the joins.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

// Has no hold flag, so expectKeys does not compare holds. The defaults let a table row give just
// frame and value.
struct KeyRow {
    std::int64_t frame;
    double value;
    bool easeIn = false;
    bool easeOut = false;
};

std::vector<KeyRow> rows(const Param& param)
{
    std::vector<KeyRow> out;
    for (const Keyframe& key : param.keys)
        out.push_back({key.frame, key.value, key.easeIn, key.easeOut});
    return out;
}

void expectKeys(const Param& param, const std::vector<KeyRow>& expected, const char* what)
{
    const std::vector<KeyRow> actual = rows(param);
    // A failed ASSERT leaves only this function, before the loop could index past the shorter
    // list; the calling test goes on.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].frame, expected[i].frame) << what << " key " << i;
        EXPECT_DOUBLE_EQ(actual[i].value, expected[i].value) << what << " key " << i;
        EXPECT_EQ(actual[i].easeIn, expected[i].easeIn) << what << " key " << i;
        EXPECT_EQ(actual[i].easeOut, expected[i].easeOut) << what << " key " << i;
    }
}

TEST(ClipGraphicPreset, AddsThePresetKeys)
{
    struct Case {
        const char* what;
        GraphicPreset preset;
        std::int64_t dur;
        double fps;
        std::vector<KeyRow> opacity;
        std::vector<KeyRow> positionY;
        std::vector<KeyRow> scale;
    };
    // The fades last half a second, rounded: 15 frames at 30 fps, 13 at 25. A short clip limits
    // this to a third of its length, so 30 frames allow 10, and one frame is the least. A fade out
    // ends on the last frame, 299 of 300, and so starts at 284; on a one-frame clip its first key
    // falls at -1. A NaN rate also falls back to one frame.
    const Case cases[] = {
        {"fade in", GraphicPreset::fadeIn, 300, 30, {{0, 0}, {15, 100, true}}, {}, {}},
        {"fade in at 25 fps", GraphicPreset::fadeIn, 300, 25, {{0, 0}, {13, 100, true}}, {}, {}},
        {"fade in on a 30-frame clip", GraphicPreset::fadeIn, 30, 30, {{0, 0}, {10, 100, true}}, {}, {}},
        {"fade out", GraphicPreset::fadeOut, 300, 30, {{284, 100, false, true}, {299, 0}}, {}, {}},
        {"fade in and out",
         GraphicPreset::fadeInAndOut,
         300,
         30,
         {{0, 0}, {15, 100, true}, {284, 100, false, true}, {299, 0}},
         {},
         {}},
        {"fade out on one frame", GraphicPreset::fadeOut, 1, 30, {{-1, 100, false, true}, {0, 0}}, {}, {}},
        {"fade in without a rate", GraphicPreset::fadeIn, 300, std::nan(""), {{0, 0}, {1, 100, true}}, {}, {}},
        {"slide up", GraphicPreset::slideUp, 300, 30, {{0, 0}, {15, 100, true}}, {{0, 150}, {15, 0, true}}, {}},
        {"pop in", GraphicPreset::popIn, 300, 30, {}, {}, {{0, 0}, {10, 110}, {15, 100, true}}},
        {"unknown preset", GraphicPreset(9), 300, 30, {}, {}, {}},
    };
    for (const Case& c : cases) {
        Sequence sequence;
        Clip clip = sequence.newClip(ClipKind::text);
        clip.dur = c.dur;
        clip.applyGraphicPreset(c.preset, c.fps);
        // All three lists are checked in each case, so a preset that touches a parameter it should
        // not is caught too.
        expectKeys(clip.effects[1].params[0], c.opacity, c.what);
        expectKeys(clip.effects[0].params[1], c.positionY, c.what);
        expectKeys(clip.effects[0].params[2], c.scale, c.what);
    }
}

TEST(ClipGraphicPreset, KeepsExistingKeysAndSkipsClipsWithoutTheEffects)
{
    Sequence sequence;
    Clip clip = sequence.newClip(ClipKind::video);
    clip.dur = 300;
    Param& opacity = clip.effects[1].params[0];
    // The flags in a Keyframe literal are hold, easeIn and easeOut, so this key eases in. The
    // fade's end falls on the key at 15, which keeps its value of 40 and gains only the ease,
    // while the key at 100 stays as it was.
    opacity.keys = {{15, 40}, {100, 80, false, true, false}};
    clip.applyGraphicPreset(GraphicPreset::fadeIn, 30);
    expectKeys(opacity, {{0, 0}, {15, 40, true}, {100, 80, true}}, "animated opacity keeps its value at the end");

    const Clip audio = sequence.newClip(ClipKind::audio);
    Clip changed = audio;
    // An audio clip starts with Volume alone, so no preset finds the Motion or Opacity effect it
    // would animate.
    for (int preset = 0; preset < 5; ++preset)
        changed.applyGraphicPreset(GraphicPreset(preset), 30);
    EXPECT_EQ(changed, audio);

    Clip damaged = sequence.newClip(ClipKind::video);
    // Pop in writes the scale, parameter index 2, which this clip no longer has; the clip must
    // come through unchanged.
    damaged.effects[0].params.resize(1); // a file can leave "Motion" short of parameters
    const Clip before = damaged;
    damaged.applyGraphicPreset(GraphicPreset::popIn, 30);
    EXPECT_EQ(damaged, before);
}

} // namespace
} // namespace lirvo
