#include "audio/PlaybackEngine.h"
#include "testsupport/RealTimeWatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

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

// Sound whose every sample tells its frame, so a misplaced read shows.
std::shared_ptr<AudioData> rampSound(std::uint64_t frames, double rate)
{
    auto a = std::make_shared<AudioData>();
    a->sampleRate = rate;
    for (std::uint64_t i = 0; i < frames; ++i) {
        a->left.push_back(static_cast<float>(i) / 65536.0f);
        a->right.push_back(-static_cast<float>(i) / 131072.0f);
    }
    return a;
}

TEST(PlaybackEngine, TheSourceMixHoldsTheItemsWholeSound)
{
    const auto sound = rampSound(48000 * 12 + 24000, 48000.0);
    const auto mix = mix::buildSourceMixSnapshot(sound, 48000.0);
    ASSERT_EQ(mix->clips.size(), 1u);
    const mix::MixClip& clip = mix->clips[0];
    EXPECT_EQ(clip.source, sound);
    EXPECT_EQ(clip.start, 0.0);
    EXPECT_DOUBLE_EQ(clip.end, 12.5);
    EXPECT_EQ(clip.sourceIn, 0.0);
    EXPECT_EQ(clip.speed, 1.0);
    EXPECT_TRUE(mix->tracks.empty());

    // Played from 2 s at the item's own rate, the output is the item's samples themselves.
    PlaybackEngine engine;
    engine.setMixSnapshot(mix);
    std::vector<float> left(700), right(700);
    engine.renderMix(2.0, 1.0, 700, left.data(), right.data());
    for (std::size_t i = 0; i < left.size(); ++i) {
        ASSERT_EQ(left[i], sound->left[96000 + i]) << i;
        ASSERT_EQ(right[i], sound->right[96000 + i]) << i;
    }
    EXPECT_EQ(engine.masterLevel(0), sound->left[96000 + 699]);
    EXPECT_EQ(engine.masterLevel(1), -sound->right[96000 + 699]);

    for (const auto& nothing : {std::shared_ptr<AudioData>(), rampSound(1, 48000.0), rampSound(100, 0.0)})
        EXPECT_TRUE(mix::buildSourceMixSnapshot(nothing, 48000.0)->clips.empty());
}

TEST(PlaybackEngine, RendersThePublishedMixAndKeepsTheReplacedOneAWhile)
{
    PlaybackEngine engine;
    double clock = 100.0;
    engine.setClockForTesting([&] { return clock; });
    std::vector<float> left(256, 0.0f), right(256, 0.0f);
    engine.renderMix(0.0, 1.0, 256, left.data(), right.data());
    EXPECT_EQ(std::count(left.begin(), left.end(), 0.0f), 256) << "no mix, no sound";

    // A mix on a track, at half gain: the track meter sees what the track gave the output.
    Sequence sequence;
    sequence.fps = 25.0;
    sequence.audio.resize(1);
    sequence.audio[0].volume = 20.0 * std::log10(0.5);
    Clip clip;
    clip.id = 1;
    clip.kind = ClipKind::audio;
    clip.media = 7;
    clip.dur = 250;
    sequence.audio[0].clips.push_back(clip);
    const auto sound = rampSound(48000 * 10, 48000.0);
    const mix::AudioLookup audio = [&](std::int32_t media) {
        return media == 7 ? std::shared_ptr<const AudioData>(sound) : nullptr;
    };
    engine.setMixSnapshot(mix::buildMixSnapshot(sequence, audio, nullptr, 48000.0));
    const auto first = engine.mixSnapshot();
    {
        // The device's audio thread calls this: a lock or an allocation there is a dropout.
        testing::RealTimeWatch watch;
        engine.renderMix(1.0, 1.0, 256, left.data(), right.data());
        EXPECT_EQ(watch.allocations(), 0u);
        if (testing::RealTimeWatch::countsLocks()) {
            EXPECT_EQ(watch.locks(), 0u);
        }
    }
    EXPECT_NEAR(left[10], 0.5f * sound->left[48010], 1e-7f);
    EXPECT_NEAR(engine.trackLevel(0), 0.5f * sound->left[48255], 1e-7f);
    EXPECT_NEAR(engine.trackLevel(1), -0.5f * sound->right[48255], 1e-7f);
    EXPECT_EQ(engine.trackLevel(2), 0.0f);

    engine.setMixSnapshot(mix::buildSourceMixSnapshot(nullptr, 48000.0));
    EXPECT_EQ(engine.retiredCount(), 1u);
    EXPECT_EQ(first.use_count(), 2) << "the engine still holds the replaced mix";
    clock += PlaybackEngine::kRetireSeconds;
    engine.position();
    EXPECT_EQ(engine.retiredCount(), 1u) << "not before the time is over";
    clock += 0.016;
    engine.position();
    EXPECT_EQ(engine.retiredCount(), 0u);
    EXPECT_EQ(first.use_count(), 1);
}

} // namespace
} // namespace lirvo
