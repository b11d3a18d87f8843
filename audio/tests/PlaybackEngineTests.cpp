#include "audio/PlaybackEngine.h"

#include <gtest/gtest.h>

#include <limits>

namespace lirvo {
namespace {

TEST(PlaybackEngine, PositionFollowsTheClockUntilTheEndOrTheLoop)
{
    PlaybackEngine engine;
    double clock = 10.0;
    engine.setClockForTesting([&] { return clock; });
    engine.setEnd(4.0);
    engine.setPosition(1.0);
    engine.play(1.0);
    clock = 12.0;
    EXPECT_DOUBLE_EQ(engine.position(), 3.0);
    clock = 20.0;
    EXPECT_DOUBLE_EQ(engine.position(), 4.0);
    EXPECT_FALSE(engine.isPlaying()) << "stops by itself at the end";

    engine.setLoop(1.0, 2.0);
    engine.setPosition(1.5);
    engine.play(1.0);
    clock += 0.75;
    EXPECT_DOUBLE_EQ(engine.position(), 1.25);
    EXPECT_TRUE(engine.isPlaying());

    engine.setLoop(0.0, 0.0);
    engine.play(-2.0);
    clock += 1.0;
    EXPECT_DOUBLE_EQ(engine.position(), 0.0);
    EXPECT_FALSE(engine.isPlaying());

    engine.setPosition(-5.0);
    EXPECT_EQ(engine.position(), 0.0);
    engine.setPosition(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(engine.position(), 0.0);
}

TEST(PlaybackEngine, WithoutADeviceItSaysSoAndStaysSilent)
{
    PlaybackEngine engine;
    EXPECT_EQ(engine.openAudioDevice(false), "No audio device");
    EXPECT_FALSE(engine.isDeviceOpen());
    engine.decayMeters(0.85f);
    EXPECT_EQ(engine.masterLevel(0), 0.0f);
}

TEST(PlaybackEngine, ScrubPlaysAShortBurstWithoutStarting)
{
    PlaybackEngine engine;
    engine.scrub(2.5, 0.07);
    EXPECT_FALSE(engine.isPlaying());
    EXPECT_EQ(engine.scrubCount(), 1);
    EXPECT_DOUBLE_EQ(engine.lastScrubPosition(), 2.5);
    EXPECT_DOUBLE_EQ(engine.lastScrubLength(), 0.07);
    // Never shorter than 64 samples, and never at a position that is not one.
    engine.scrub(std::numeric_limits<double>::quiet_NaN(), 0.0);
    EXPECT_EQ(engine.lastScrubPosition(), 0.0);
    EXPECT_DOUBLE_EQ(engine.lastScrubLength(), 64.0 / engine.sampleRate());
}

TEST(PlaybackEngine, TheSourceMixHoldsTheItemsWholeSound)
{
    MediaItem movie;
    movie.id = 4;
    movie.duration = 12.5;
    movie.hasAudio = true;
    const auto mix = buildSourceMixSnapshot(movie);
    ASSERT_EQ(mix->clips.size(), 1u);
    EXPECT_EQ(mix->clips[0], (MixClip{4, 0.0, 0.0, 12.5}));
    movie.hasAudio = false;
    EXPECT_TRUE(buildSourceMixSnapshot(movie)->clips.empty());
}

} // namespace
} // namespace lirvo
