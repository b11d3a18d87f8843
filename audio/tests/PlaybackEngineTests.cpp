/*
 * Drives PlaybackEngine without sound hardware. Most tests call audioBlock and timerCallback by
 * hand and move a clock of their own, so positions can be foretold; the others open a null or test
 * device, whose thread, rate or loss is the point. Expected sound comes from a second snapshot of
 * the same project, rendered straight through mix::renderMix. A test's device factory has to be
 * set while a snapshot is built, because that is when track devices are made, and is reset
 * straight after.
 */
#include "audio/PlaybackEngine.h"

#include "base/Log.h"
#include "audio/tests/EngineFixtures.h"
#include "audio/tests/FakeDevice.h"
#include "audio/tests/MixFixtures.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

namespace lirvo {
namespace {

using testing::MixProject;

// Also the engine's rate before a device is opened, which is why reference renders at this rate
// can be compared sample by sample.
constexpr double kRate = 48000.0;

// Ten seconds of noise on one track (or on `tracks` tracks), without effects: rendering it keeps no state,
// so a second snapshot of the same project renders what the engine should have.
MixProject noiseProject(int tracks = 1)
{
    MixProject p;
    auto& s = p.sequence(1, tracks);
    p.media[1] = testing::noiseAudio(48000 * 10, kRate);
    for (auto& track : s.audio)
        MixProject::audioClip(track, 1, 0, 25 * 10);
    return p;
}

// The engine's clock reads the member clock through this, so an Engine must stay where it was
// built. It has no device types, so no device thread calls audioBlock beside the test.
struct Engine {
    double clock = 100.0;
    PlaybackEngine engine{testing::noDeviceTypes};
    Engine() { engine.setClockForTesting([this] { return clock; }); }
};

// Channels start at 9.0, a value the mix is not expected to give, so a sample the engine leaves
// unwritten fails the comparison even where silence is expected.
struct Block {
    std::vector<std::vector<float>> channels;
    explicit Block(int outputs, int frames)
        : channels(static_cast<std::size_t>(outputs), std::vector<float>(static_cast<std::size_t>(frames), 9.0f))
    {
    }
    void run(PlaybackEngine& engine, int frames)
    {
        std::vector<float*> outputs;
        for (auto& c : channels)
            outputs.push_back(c.data());
        engine.audioBlock(nullptr, 0, outputs.data(), static_cast<int>(outputs.size()), frames);
    }
};

float largest(const float* samples, int count)
{
    float peak = 0.0f;
    for (int i = 0; i < count; ++i)
        peak = std::max(peak, std::abs(samples[i]));
    return peak;
}

TEST(PlaybackEngine, ABlockPlaysTheMixOfItsRanges)
{
    struct Segment {
        double from;
        int count;
    };
    struct Case {
        const char* name;
        double position, rate, loopIn, loopOut, stopTime;
        int outputs, frames;
        std::vector<Segment> segments;
        double endPosition;
        bool playing;
    };
    const double shortLoop = 1.0 + 300.0 / kRate;
    // A loop or stop time of 0 means none. First case: 2.99 to 3 s is 480 samples, then 544 from
    // 2.0. The 300-sample loop fits three times into 1,024 and leaves 124. Playing to 0 or to the
    // stop time still renders the full block; just the position is held at the limit. In the last
    // case the sound ends after 4,096 frames, yet the position moves by 5,000.
    const Case cases[] = {
        {"loop end inside the block", 2.99, 1, 2, 3, 0, 2, 1024, {{2.99, 480}, {2.0, 544}}, 2.0 + 544 / kRate, true},
        {"outside the loop", 0.5, 1, 2, 3, 0, 2, 1024, {{2.0, 1024}}, 2.0 + 1024 / kRate, true},
        {"a loop shorter than the block", 1.0, 1, 1.0, shortLoop, 0, 2, 1024,
         {{1.0, 300}, {1.0, 300}, {1.0, 300}, {1.0, 124}}, 1.0 + 124 / kRate, true},
        {"backwards to 0", 0.01, -1, 0, 0, 0, 2, 1024, {{0.01, 1024}}, 0.0, false},
        {"loop ignored backwards", 2.5, -1, 2, 3, 0, 2, 1024, {{2.5, 1024}}, 2.5 - 1024 / kRate, true},
        {"stop time", 4.99, 1, 0, 0, 5, 2, 1024, {{4.99, 1024}}, 5.0, false},
        {"double speed", 1.0, 2, 0, 0, 0, 2, 1024, {{1.0, 1024}}, 1.0 + 2048 / kRate, true},
        {"mono", 1.0, 1, 0, 0, 0, 1, 1024, {{1.0, 1024}}, 1.0 + 1024 / kRate, true},
        {"mono beyond the scratch", 1.0, 1, 0, 0, 0, 1, 5000, {{1.0, 4096}}, 1.0 + 5000 / kRate, true},
    };
    const MixProject project = noiseProject();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine e;
        e.engine.setMixSnapshot(project.build(1));
        e.engine.setLoopRange(c.loopIn, c.loopOut);
        e.engine.setStopTime(c.stopTime);
        e.engine.setPosition(c.position);
        e.engine.play(c.rate);
        Block block(c.outputs, c.frames);
        block.run(e.engine, c.frames);

        auto reference = project.build(1);
        testing::Output expected(c.frames);
        int at = 0;
        for (const Segment& s : c.segments) {
            mix::renderMix(*reference, s.from, c.rate, s.count, kRate, expected.left.data() + at,
                           expected.right.data() + at, nullptr);
            at += s.count;
        }
        if (c.outputs == 2) {
            EXPECT_EQ(block.channels[0], expected.left);
            EXPECT_EQ(block.channels[1], expected.right);
        } else {
            std::vector<float> mono(static_cast<std::size_t>(c.frames), 0.0f);
            for (int i = 0; i < std::min(c.frames, PlaybackEngine::kScratchFrames); ++i)
                mono[static_cast<std::size_t>(i)] = 0.5f * expected.left[static_cast<std::size_t>(i)] +
                                                    0.5f * expected.right[static_cast<std::size_t>(i)];
            EXPECT_EQ(block.channels[0], mono);
        }
        EXPECT_NEAR(e.engine.position(), c.endPosition, 1e-12);
        // While playing, rounding in the steps is tolerated; a stop sets the limit itself, so the
        // value must be equal.
        if (!c.playing) {
            EXPECT_EQ(e.engine.position(), c.endPosition) << "where it stops, exactly";
        }
        EXPECT_EQ(e.engine.isPlaying(), c.playing);
        // Peaks are taken from the stereo mix, so a mono output shows the same ones, from before
        // its channels are folded together.
        EXPECT_EQ(e.engine.peakLeft(), largest(expected.left.data(), c.frames));
        EXPECT_EQ(e.engine.peakRight(), largest(expected.right.data(), c.frames));
    }
}

TEST(PlaybackEngine, AScrubGrainIsWindowedAcrossBlocks)
{
    struct Case {
        double duration;
        int grain;
        int block;
        int outputs;
    };
    // 0.07 s is 3,360 samples at 48000 Hz. 0.0001 s would be about 5, so the lower limit of 64
    // applies. The block sizes put the long grain's end inside the 14th, the 4th and the first
    // block.
    const Case cases[] = {
        {0.07, 3360, 256, 2}, {0.07, 3360, 1024, 2}, {0.07, 3360, 4096, 2},
        {0.0001, 64, 256, 2}, {0.07, 3360, 1024, 1},
    };
    const MixProject project = noiseProject();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.duration) + " s in blocks of " + std::to_string(c.block) + ", " +
                     std::to_string(c.outputs) + " outputs");
        Engine e;
        e.engine.setMixSnapshot(project.build(1));
        e.engine.setPosition(1.5);
        e.engine.scrub(2.0, c.duration);
        EXPECT_EQ(e.engine.scrubLength(), c.grain);

        auto reference = project.build(1);
        double time = 2.0;
        int done = 0;
        // One block more than the grain needs: it must be silent.
        for (int b = 0; b * c.block < c.grain + c.block; ++b) {
            Block block(c.outputs, c.block);
            block.run(e.engine, c.block);
            const int n = std::min(c.block, c.grain - done);
            testing::Output expected(c.block);
            if (n > 0)
                mix::renderMix(*reference, time, 1.0, n, kRate, expected.left.data(), expected.right.data(), nullptr);
            std::vector<float> left(static_cast<std::size_t>(c.block), 0.0f), right = left;
            for (int i = 0; i < n; ++i) {
                const auto k = static_cast<std::size_t>(i);
                // A Hann window over the whole grain: done + i carries on across blocks, so it
                // starts at 0, reaches 1 at sample 1,680 of 3,360 and does not restart with a
                // block. The arithmetic stays in float because the results are compared exactly.
                const float w = 0.5f - 0.5f * std::cos(6.2831855f * static_cast<float>(done + i) /
                                                       static_cast<float>(c.grain));
                if (c.outputs == 2) {
                    left[k] = expected.left[k] * w;
                    right[k] = expected.right[k] * w;
                } else {
                    left[k] = (expected.left[k] + expected.right[k]) * 0.5f * w;
                }
            }
            ASSERT_EQ(block.channels[0], left) << "block " << b;
            if (c.outputs == 2) {
                ASSERT_EQ(block.channels[1], right) << "block " << b;
            }
            done += std::max(n, 0);
            time += std::max(n, 0) / kRate;
        }
        EXPECT_EQ(e.engine.position(), 1.5) << "a grain moves no playhead";
        EXPECT_EQ(e.engine.scrubRequest(), -1.0);
    }
}

TEST(PlaybackEngine, TracksAreMeteredUpToThirtyTwoAndDecay)
{
    for (const int tracks : {2, 32, 33}) {
        SCOPED_TRACE(tracks);
        const MixProject project = noiseProject(tracks);
        Engine e;
        e.engine.setMixSnapshot(project.build(1));
        e.engine.setPosition(1.0);
        e.engine.play(1.0);
        Block block(2, 512);
        block.run(e.engine, 512);

        auto reference = project.build(1);
        std::vector<float> peaks(2 * 33, 0.0f);
        testing::render(*reference, 1.0, 1.0, 512, kRate, peaks.data());
        // Past the limit no track is metered, not even the first 32.
        const bool metered = tracks <= PlaybackEngine::kMeteredTracks;
        for (int i = 0; i < 2 * PlaybackEngine::kMeteredTracks; ++i)
            ASSERT_EQ(e.engine.trackPeak(i), metered ? peaks[static_cast<std::size_t>(i)] : 0.0f) << i;
        EXPECT_GT(e.engine.peakLeft(), 0.0f) << "the master is metered whatever the track count";

        const float left = e.engine.peakLeft(), track = e.engine.trackPeak(1);
        e.engine.decayMeters(0.5f);
        EXPECT_EQ(e.engine.peakLeft(), left * 0.5f);
        EXPECT_EQ(e.engine.trackPeak(1), track * 0.5f);
        // Indices run from 0 to 63, two for each of 32 tracks; outside them the answer is 0.
        EXPECT_EQ(e.engine.trackPeak(-1), 0.0f);
        EXPECT_EQ(e.engine.trackPeak(64), 0.0f);
    }
}

// A track device that runs a test's function inside the block it renders.
class CallingDevice : public TambrelFx {
public:
    explicit CallingDevice(std::function<void()> call) : TambrelFx(34), call_(std::move(call)) {}
    void prepare(double sampleRate) override { TambrelFx::prepare(sampleRate); }
    // Leaves the samples as they are, so the track passes through unchanged. The call runs on the
    // thread that renders, so what it touches must allow for that.
    void process(float*, float*, int, const std::vector<Param>&, std::int64_t) override
    {
        if (call_)
            call_();
    }

private:
    std::function<void()> call_;
};

MixProject projectWithTrackDevice()
{
    MixProject p = noiseProject();
    // The index is the sequence's id. Building a snapshot with this effect asks the device factory
    // for a device, which a test can replace beforehand.
    p.sequences[1].audio[0].effects.push_back(makeEffect(EffectType::reverb));
    return p;
}

TEST(PlaybackEngine, ASeekDuringABlockIsNotOverwritten)
{
    Engine e;
    bool seek = true;
    setDeviceFactoryForTesting([&](std::uint32_t) -> std::unique_ptr<TambrelFx> {
        return std::make_unique<CallingDevice>([&] {
            // exchange makes the seek happen once; a seek in each block would hide where the
            // second one starts.
            if (std::exchange(seek, false))
                e.engine.setPosition(7.0);
        });
    });
    e.engine.setMixSnapshot(projectWithTrackDevice().build(1));
    setDeviceFactoryForTesting(nullptr);
    e.engine.setPosition(1.0);
    e.engine.play(1.0);
    Block block(2, 1024);
    // The block begins at 1.0 and would end at 1.021. Writing that back must not wipe out the seek
    // to 7.0 made meanwhile.
    block.run(e.engine, 1024);
    EXPECT_EQ(e.engine.position(), 7.0) << "the seek made while the block rendered";
    block.run(e.engine, 1024);
    EXPECT_DOUBLE_EQ(e.engine.position(), 7.0 + 1024 / kRate) << "the next block starts at the seek";
}

TEST(PlaybackEngine, WithoutADeviceThePositionFollowsTheClock)
{
    Engine e;
    e.engine.setStopTime(4.0);
    e.engine.setPosition(1.0);
    e.engine.play(2.0);
    e.clock += 0.5;
    e.engine.timerCallback();
    EXPECT_DOUBLE_EQ(e.engine.position(), 2.0);
    // Five seconds at rate 2 would reach 12.0; the position is held at the stop time instead.
    e.clock += 5.0;
    e.engine.timerCallback();
    EXPECT_EQ(e.engine.position(), 4.0);
    EXPECT_FALSE(e.engine.isPlaying()) << "stops by itself at the stop time";

    e.engine.setLoopRange(1.0, 2.0);
    e.engine.setPosition(1.5);
    e.engine.play(1.0);
    // 1.5 + 0.75 is 2.25, which wraps by the loop's length of 1 to 1.25.
    e.clock += 0.75;
    e.engine.timerCallback();
    EXPECT_DOUBLE_EQ(e.engine.position(), 1.25);
    EXPECT_TRUE(e.engine.isPlaying());

    e.engine.setLoopRange(0.0, 0.0);
    e.engine.play(-2.0);
    // Backwards from 1.25 by 2 s passes 0, the end in this direction.
    e.clock += 1.0;
    e.engine.timerCallback();
    EXPECT_EQ(e.engine.position(), 0.0);
    EXPECT_FALSE(e.engine.isPlaying());

    // Forwards from 0, a tick before any time has passed must not take the start for the end.
    e.engine.setStopTime(0.0);
    e.engine.play(1.0);
    e.engine.timerCallback();
    EXPECT_TRUE(e.engine.isPlaying());
    e.clock += 0.25;
    e.engine.timerCallback();
    EXPECT_DOUBLE_EQ(e.engine.position(), 0.25);

    for (const double bad : {-5.0, std::numeric_limits<double>::quiet_NaN()}) {
        // A negative time and a value that is not a number both become 0. NaN fails ordered
        // comparisons, so a clamp written the wrong way round would let it through.
        e.engine.setPosition(bad);
        EXPECT_EQ(e.engine.position(), 0.0);
    }
}

TEST(PlaybackEngine, ASeekMadeWithoutADeviceIsNotTakenLater)
{
    // On the wall clock the seek is the position at once; a device opened later must not jump back to it.
    Engine e;
    e.engine.setPosition(3.0);
    e.engine.play(1.0);
    e.clock += 1.0;
    e.engine.timerCallback();
    // -1 means no seek is waiting. One left over would send the block below back to 3.0 instead of
    // on from 4.0.
    EXPECT_EQ(e.engine.pendingSeek(), -1.0);
    Block block(2, 480);
    block.run(e.engine, 480);
    EXPECT_DOUBLE_EQ(e.engine.position(), 4.0 + 480 / kRate);

    PlaybackEngine opened(testing::nullDeviceTypes);
    opened.setPosition(3.0);
    ASSERT_EQ(opened.openAudioDevice(true), "");
    EXPECT_EQ(opened.pendingSeek(), -1.0);
    EXPECT_EQ(opened.position(), 3.0);
}

TEST(PlaybackEngine, AReplacedMixIsReleasedOnceNoBlockCanHoldIt)
{
    Engine e;
    const MixProject project = noiseProject();
    e.engine.setMixSnapshot(project.build(1));
    // A second owner, so the count shows when the engine lets go: 2 while the mix is retired, 1
    // after its release.
    const auto first = e.engine.mixSnapshot();
    e.engine.setMixSnapshot(project.build(1));
    EXPECT_EQ(e.engine.retiredCount(), 1u);
    EXPECT_EQ(first.use_count(), 2) << "the engine still holds the replaced mix";
    // Exactly the retire time is not enough; it has to be exceeded, here by a further 16 ms.
    e.clock += PlaybackEngine::kRetireSeconds;
    e.engine.timerCallback();
    EXPECT_EQ(e.engine.retiredCount(), 1u) << "not before the time is over";
    e.clock += 0.016;
    e.engine.timerCallback();
    EXPECT_EQ(e.engine.retiredCount(), 0u);
    EXPECT_EQ(first.use_count(), 1);
}

TEST(PlaybackEngine, ItsTickRunsOnlyWhilePlayingWithoutADeviceOrHoldingAReplacedMix)
{
    Engine e;
    EXPECT_FALSE(e.engine.isTimerRunning()) << "a stopped engine never wakes";
    e.engine.play(1.0);
    EXPECT_TRUE(e.engine.isTimerRunning()) << "the tick is the clock without a device";
    e.engine.stop();
    EXPECT_FALSE(e.engine.isTimerRunning());

    // Playing out to the stop time ends the tick with the playback.
    e.engine.setStopTime(1.0);
    e.engine.play(1.0);
    e.clock += 2.0;
    e.engine.timerCallback();
    EXPECT_FALSE(e.engine.isPlaying());
    EXPECT_FALSE(e.engine.isTimerRunning());

    // A replaced mix keeps it going until it is released.
    const MixProject project = noiseProject();
    e.engine.setMixSnapshot(project.build(1));
    // The second snapshot retires the first, and the tick is then what releases it, although
    // nothing plays.
    e.engine.setMixSnapshot(project.build(1));
    EXPECT_TRUE(e.engine.isTimerRunning());
    e.clock += PlaybackEngine::kRetireSeconds + 0.1;
    e.engine.timerCallback();
    EXPECT_EQ(e.engine.retiredCount(), 0u);
    EXPECT_FALSE(e.engine.isTimerRunning());

    // Held peaks fall to exactly nothing, so that whoever decays them can stop.
    e.engine.setPeaksForTesting(1.0f, 0.5f);
    EXPECT_TRUE(e.engine.metersShowing());
    int decays = 0;
    // 0.85 to the power of 100 is about 9e-8, not 0, so the engine must drop small peaks to
    // nothing itself. The count of 1,000 ends the loop if it does not.
    while (e.engine.metersShowing() && decays < 1000) {
        e.engine.decayMeters(0.85f);
        ++decays;
    }
    EXPECT_EQ(e.engine.peakLeft(), 0.0f);
    EXPECT_LT(decays, 100);

    // A device without hardware may rest while the engine stands, and not while a grain still sounds.
    EXPECT_FALSE(e.engine.wantsBlocks());
    e.engine.play(1.0);
    EXPECT_TRUE(e.engine.wantsBlocks());
    e.engine.stop();
    e.engine.scrub(1.0, 0.05);
    EXPECT_TRUE(e.engine.wantsBlocks());
    Block block(2, 480);
    int blocks = 0;
    for (; e.engine.wantsBlocks() && blocks < 100; ++blocks)
        block.run(e.engine, 480);
    EXPECT_GE(blocks, 5) << "the 50 ms grain takes five 10 ms blocks";
    EXPECT_FALSE(e.engine.wantsBlocks());
}

TEST(PlaybackEngine, ABlockStalledPastTheGraceKeepsItsMix)
{
    std::atomic<bool> stall{true}, stalled{false};
    setDeviceFactoryForTesting([&](std::uint32_t) -> std::unique_ptr<TambrelFx> {
        return std::make_unique<CallingDevice>([&] {
            // Holds the device's thread inside the block until the test lets go, and tells the
            // test that it has arrived.
            while (stall.load()) {
                stalled.store(true);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    });
    auto stalling = projectWithTrackDevice().build(1);
    setDeviceFactoryForTesting(nullptr);

    double clock = 100.0;
    // Declared after the flags, so it is destroyed before them and they outlast the blocks that
    // read them.
    PlaybackEngine engine(testing::nullDeviceTypes);
    engine.setClockForTesting([&] { return clock; });
    engine.setMixSnapshot(stalling);
    // Watches without owning. After the reset below the test holds the mix no longer, so expiry
    // means the engine has released it.
    std::weak_ptr<mix::MixSnapshot> watched = stalling;
    stalling.reset();
    ASSERT_EQ(engine.openAudioDevice(false), "");
    engine.play(1.0);
    while (!stalled.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    engine.setMixSnapshot(noiseProject().build(1));
    // Far past the retire time, so time alone would release the mix; the block still using it has
    // to prevent that.
    clock += 10.0;
    engine.timerCallback();
    EXPECT_FALSE(watched.expired()) << "a block is still rendering it";
    stall.store(false);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The release happens on a tick, so it is asked for again and again until the block has ended;
    // the deadline keeps a failure from hanging.
    while (!watched.expired() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        engine.timerCallback();
    }
    EXPECT_TRUE(watched.expired()) << "released once the block ended";
}

TEST(PlaybackEngine, DeviceTextsAndLogLines)
{
    testing::ScratchFolder folder;
    const pelorin::File log = folder.file("engine.log");
    initLog(log);
    {
        // The engines live in this inner scope, so they are gone before the log is closed and
        // read.
        PlaybackEngine none(testing::noDeviceTypes);
        EXPECT_EQ(none.openAudioDevice(false), "no audio backend available");
        EXPECT_FALSE(none.isDeviceOpen());
        EXPECT_EQ(none.deviceDescription(), "No audio device");

        PlaybackEngine null(testing::nullDeviceTypes);
        EXPECT_EQ(null.openAudioDevice(true), "");
        EXPECT_TRUE(null.isDeviceOpen());
        EXPECT_EQ(null.deviceDescription(), "Null output @ 48000 Hz");
        EXPECT_TRUE(null.isSilentDevice()) << "open, but nothing is heard";
        EXPECT_FALSE(none.isSilentDevice());
        EXPECT_EQ(null.sampleRate(), 48000.0);
        EXPECT_EQ(null.openAudioDevice(false), "") << "reopened without the input";

        // A stream lost just as the engine registers leaves it on the wall clock.
        testing::TestDevice* device = nullptr;
        // Loses its stream inside aboutToStart, after the base class has taken the device on. The
        // double pointer is needed because the pointer is still null when the engine is made.
        struct LosingEngine : PlaybackEngine {
            testing::TestDevice** device;
            explicit LosingEngine(testing::TestDevice** d) : PlaybackEngine(testing::testDeviceAt(44100.0, d)), device(d) {}
            void aboutToStart(const pelorin::AudioStreamInfo& info) override
            {
                PlaybackEngine::aboutToStart(info);
                if (*device != nullptr)
                    (*device)->loseStream();
            }
        } losing(&device);
        EXPECT_EQ(losing.openAudioDevice(false), "");
        EXPECT_FALSE(losing.isSilentDevice()) << "a device of another kind";
        EXPECT_EQ(losing.deviceDescription(), "No audio device");
    }
    closeLog();
    const std::string text = testing::readText(log);
    // Each line is searched with the end of the log's prefix before it and its line break after
    // it, so a match covers the whole message.
    for (const char* line : {
             "Audio: device could not be opened (input false): no audio backend available\n",
             "Audio: open output 'Null output' input 'Null input' 48000 Hz, block 480 frames\n",
             "Audio: open output 'Null output' input '' 48000 Hz, block 480 frames\n",
             "Audio: no device (stream lost) - playback runs on the wall clock, no sound\n",
         })
        EXPECT_NE(text.find(std::string("] ") + line), std::string::npos) << line << "in\n" << text;
}

TEST(PlaybackEngine, MixesArePreparedForTheDevicesRate)
{
    testing::FakeDevices devices(0);
    MixProject project = projectWithTrackDevice();
    PlaybackEngine engine(testing::testDeviceAt(44100.0));
    auto built = project.build(1, 48000.0);
    engine.setMixSnapshot(built);
    EXPECT_EQ(devices.counts->rates.back(), 48000.0) << "the engine's rate before any device";

    // Opening prepares the held mix again at the device's rate, in place: built is the same object
    // the engine holds, so its sampleRate changes too.
    ASSERT_EQ(engine.openAudioDevice(false), "");
    EXPECT_EQ(engine.sampleRate(), 44100.0);
    EXPECT_EQ(devices.counts->rates.back(), 44100.0) << "the held mix follows the device";
    EXPECT_EQ(built->sampleRate, 44100.0);

    auto another = project.build(1, 48000.0);
    // Built for 48000 but handed to an engine running at 44100; a block must not meet a mix
    // prepared for another rate.
    engine.setMixSnapshot(another);
    EXPECT_EQ(another->sampleRate, 44100.0) << "prepared before it is published";
    EXPECT_EQ(devices.counts->rates.back(), 44100.0);
}

} // namespace
} // namespace lirvo
