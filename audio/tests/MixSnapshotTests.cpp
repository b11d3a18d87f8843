/*
 * Builds mix snapshots from small in-memory projects and checks their tracks, clips, buses and
 * fades field by field; no sound is rendered. Each test fills sequences and media by id, and
 * build(1) then flattens sequence 1 into one list of clips. Edit positions go in as frames and
 * come out as seconds, 25 frames to the second, so frame 50 becomes 2.0.
 */
#include "audio/MixSnapshot.h"

#include "audio/tests/MixFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using lirvo::Clip;
using lirvo::ClipKind;
using lirvo::EffectType;
using lirvo::TransitionType;
using lirvo::testing::MixProject;

TEST(MixSnapshotTest, TracksTakeFaderPanSoloAndSends)
{
    MixProject p;
    auto& s = p.sequence(1, 4);
    s.buses.resize(2);
    s.buses[1].muted = true;
    // The fader's lowest value counts as silence: -60 must give a gain of exactly 0, not the 0.001
    // that the decibel formula would give.
    s.audio[0].volume = -60;
    s.audio[0].pan = 50;
    // The step to silence lies between these two sends: -59.96 dB must become 0, while -59.9 dB
    // stays at about 0.00101.
    s.audio[0].sends = {-59.96, -59.9};
    s.audio[1].pan = -100;
    s.audio[1].solo = true;
    s.audio[2].solo = true;
    // One send for two buses: the list is filled up to the bus count, so {0} becomes the gains {1,
    // 0}.
    s.audio[2].sends = {0};
    p.media[1] = lirvo::testing::noiseAudio(48000, 48000);
    for (auto& t : s.audio)
        MixProject::audioClip(t, 1, 0, 25);
    s.master = -6;
    const auto snap = p.build(1);

    ASSERT_EQ(snap->tracks.size(), 4u);
    struct Expect {
        float gain, left, right;
        bool audible;
        std::vector<float> sends;
    };
    const Expect expected[] = {
        {0.0f, 0.5f, 1.0f, false, {0.0f, static_cast<float>(std::pow(10.0, -59.9 / 20))}},
        {1.0f, 1.0f, 0.0f, true, {0.0f, 0.0f}},
        {1.0f, 1.0f, 1.0f, true, {1.0f, 0.0f}},
        {1.0f, 1.0f, 1.0f, false, {0.0f, 0.0f}},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& t = snap->tracks[i];
        EXPECT_EQ(t.gain, expected[i].gain) << i;
        EXPECT_EQ(t.panLeft, expected[i].left) << i;
        EXPECT_EQ(t.panRight, expected[i].right) << i;
        EXPECT_EQ(t.audible, expected[i].audible) << i;
        EXPECT_EQ(t.sends, expected[i].sends) << i;
    }
    // Only the soloed tracks' clips are there.
    ASSERT_EQ(snap->clips.size(), 2u);
    EXPECT_EQ(snap->clips[0].track, 1);
    EXPECT_EQ(snap->clips[1].track, 2);
    ASSERT_EQ(snap->buses.size(), 2u);
    EXPECT_FALSE(snap->buses[1].audible);
    EXPECT_FLOAT_EQ(snap->masterGain, static_cast<float>(std::pow(10.0, -0.3)));
    EXPECT_EQ(snap->scratch->size(), 6u * 2048u);
}

TEST(MixSnapshotTest, TransitionsCrossFadeAroundTheCut)
{
    struct Case {
        TransitionType type;
        bool power;
    };
    for (const Case c : {Case{TransitionType::constantPower, true}, Case{TransitionType::constantGain, false}}) {
        MixProject p;
        auto& s = p.sequence(1, 1);
        p.media[1] = lirvo::testing::noiseAudio(480000, 48000);
        MixProject::audioClip(s.audio[0], 1, 0, 100);
        Clip& second = MixProject::audioClip(s.audio[0], 1, 100, 100);
        // Ten frames are 0.4 s, centred on the cut at 4.0 s: both fades run from 3.8 to 4.2, and
        // the first clip sounds 0.2 s past its own end.
        second.tin = {c.type, 10};
        const auto snap = p.build(1);
        ASSERT_EQ(snap->clips.size(), 2u);
        const auto& a = snap->clips[0];
        const auto& b = snap->clips[1];
        EXPECT_DOUBLE_EQ(a.end, 4.2);
        EXPECT_DOUBLE_EQ(a.fadeOutStart, 3.8);
        EXPECT_DOUBLE_EQ(a.fadeOutEnd, 4.2);
        EXPECT_EQ(a.fadeOutPower, c.power);
        EXPECT_DOUBLE_EQ(b.start, 3.8);
        EXPECT_DOUBLE_EQ(b.fadeInStart, 3.8);
        EXPECT_DOUBLE_EQ(b.fadeInEnd, 4.2);
        EXPECT_EQ(b.fadeInPower, c.power);
        EXPECT_FALSE(a.fadeInStart < a.fadeInEnd);
    }
}

TEST(MixSnapshotTest, ClipsTakeVolumeGainAndChainWithoutGainStages)
{
    MixProject p;
    auto& s = p.sequence(1, 1);
    p.media[1] = lirvo::testing::noiseAudio(48000, 44100);
    Clip& c = MixProject::audioClip(s.audio[0], 1, 50, 25, 1.5);
    c.reversed = true;
    // Direction and speed become one signed number: reversed at 2 gives -2, while the origin stays
    // at the clip's start, 50 / 25 = 2 s.
    c.speed = 2;
    // Volume and gain leave the chain: the volume effect's two values become level and pan, a gain
    // that is on goes to gains, and just the equaliser remains in effects.
    c.effects = {lirvo::testing::effectWith(EffectType::volume, {6, -20}),
                 lirvo::testing::effectWith(EffectType::gain, {-6}),
                 lirvo::testing::effectWith(EffectType::parametricEq, {}),
                 lirvo::testing::effectWith(EffectType::gain, {3})};
    // Switched off, so it must be dropped; otherwise gains would hold both -6 and 3.
    c.effects[3].on = false;
    Clip& muted = MixProject::audioClip(s.audio[0], 1, 100, 25);
    muted.enabled = false;
    Clip& video = MixProject::audioClip(s.audio[0], 1, 200, 25);
    video.kind = ClipKind::video;
    Clip& text = MixProject::audioClip(s.audio[0], 1, 300, 25);
    text.kind = ClipKind::text;
    MixProject::audioClip(s.audio[0], 99, 400, 25); // no decoded audio
    const auto snap = p.build(1);
    ASSERT_EQ(snap->clips.size(), 1u);
    const auto& m = snap->clips[0];
    EXPECT_DOUBLE_EQ(m.origin, 2.0);
    EXPECT_DOUBLE_EQ(m.sourceIn, 1.5);
    EXPECT_DOUBLE_EQ(m.speed, -2.0);
    EXPECT_EQ(m.level.value, 6);
    EXPECT_EQ(m.pan.value, -20);
    ASSERT_EQ(m.gains.size(), 1u);
    EXPECT_EQ(m.gains[0].value, -6);
    ASSERT_EQ(m.effects.size(), 1u);
    EXPECT_EQ(m.effects[0].type, EffectType::parametricEq);
}

TEST(MixSnapshotTest, NestsShiftCutAndCarryTheirLevels)
{
    MixProject p;
    p.media[1] = lirvo::testing::noiseAudio(48000 * 20, 48000);
    auto& inner = p.sequence(2, 1);
    MixProject::audioClip(inner.audio[0], 1, 75, 250); // 3 s … 13 s on its own timeline
    auto& top = p.sequence(1, 1);
    Clip& nest = MixProject::nestClip(top.audio[0], 2, 250, 200, 2.0); // at 10 s, in point 2 s, 8 s long
    nest.effects = {lirvo::testing::effectWith(EffectType::volume, {-3})};
    const auto snap = p.build(1);
    ASSERT_EQ(snap->clips.size(), 1u);
    const auto& m = snap->clips[0];
    EXPECT_DOUBLE_EQ(m.origin, 11.0); // nested 3 s sounds at 11 s
    EXPECT_DOUBLE_EQ(m.start, 11.0);
    // The nested clip's own end, 13 s, would fall at 10 + (13 - 2) = 21 s, past the nest's last
    // moment at 10 + 8 = 18 s.
    EXPECT_DOUBLE_EQ(m.end, 18.0); // cut to the nest clip's end
    // The nest's volume stays apart from the clip's own level and keeps the origin of the nest
    // clip, 10 s, not that of the clip inside it, 11 s.
    ASSERT_EQ(m.nestLevels.size(), 1u);
    EXPECT_EQ(m.nestLevels[0].level.value, -3);
    EXPECT_DOUBLE_EQ(m.nestLevels[0].origin, 10.0);
    EXPECT_EQ(m.track, 0);
    EXPECT_TRUE(p.build(1, 48000, false)->clips.empty()); // no map: nests are silent
}

TEST(MixSnapshotTest, NestingIsBoundedInDepthCyclesAndTotal)
{
    struct Case {
        const char* what;
        int levels;        // a chain of sequences 1 → 2 → … each nesting the next
        int nestsPerLevel; // nest clips of the next sequence in each
        bool cycle;        // the last nests the first again
        std::size_t clips;
    };
    const Case cases[] = {
        {"nine levels below the top still sound", 10, 1, false, 10},
        {"the tenth level below is silent", 11, 1, false, 10},
        {"a sequence nested in itself sounds once", 1, 1, true, 1},
        {"a cycle through three sequences", 3, 1, true, 3},
        {"ten nests per level stop at the total", 9, 10, false, lirvo::mix::kMaxMixClips},
    };
    for (const auto& c : cases) {
        MixProject p;
        p.media[1] = lirvo::testing::noiseAudio(4800, 48000);
        for (int level = 1; level <= c.levels; ++level) {
            auto& s = p.sequence(level, 2);
            // One clip of its own per sequence, with the nests on a second track: the final count
            // therefore equals the number of sequence visits that sounded.
            MixProject::audioClip(s.audio[0], 1, 0, 2);
            const int next = level < c.levels ? level + 1 : (c.cycle ? 1 : 0);
            if (next != 0)
                for (int k = 0; k < c.nestsPerLevel; ++k)
                    MixProject::nestClip(s.audio[1], next, 0, 2);
        }
        // Without a total the last case would give 1 + 10 + ... + 10^8, over 111 million clips, so
        // gathering them first and trimming the list afterwards would not be practical.
        const auto snap = p.build(1);
        EXPECT_EQ(snap->clips.size(), c.clips) << c.what;
    }
}
