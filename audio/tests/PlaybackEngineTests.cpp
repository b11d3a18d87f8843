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

} // namespace
} // namespace lirvo
