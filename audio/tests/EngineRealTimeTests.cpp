/*
 * Tests the playback engine while a separate thread pulls audio from it, as in real playback. The
 * test thread seeks, loops, scrubs and swaps mixes meanwhile, and the checks cover allocations and
 * locks on the audio thread, the release of replaced mixes, and the samples of a streamed file
 * played backwards. In two of the tests the watched device drives the engine; in the third the
 * engine opens a null device of its own. Tests with a watched device close it before they read its
 * results, so that no block is still being written.
 */
#include "audio/PlaybackEngine.h"

#include "audio/VoiceRecorder.h"
#include "audio/tests/EngineFixtures.h"
#include "audio/tests/MixFixtures.h"
#include "audio/tests/StreamedFile.h"
#include "pelorin/audio/NullDevice.h"
#include "testsupport/RealTimeWatch.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace lirvo {
namespace {

using testing::MixProject;

// Runs the engine's blocks on a null device's own thread and watches them: every allocation and lock
// inside `audioBlock` is counted, and with `capture` each block's output is kept with where it began.
class WatchedDevice final : public pelorin::AudioIODeviceCallback {
public:
    struct Captured {
        double start = 0.0;
        std::vector<float> left, right;
    };

    // Opening the device can start blocks at once, so the capture buffers get their full size
    // first. After that nothing on the audio thread has to grow them.
    WatchedDevice(PlaybackEngine& engine, int inputs, std::size_t capture) : engine_(engine), captured_(capture)
    {
        for (auto& c : captured_) {
            c.left.resize(kPeriod);
            c.right.resize(kPeriod);
        }
        pelorin::AudioDeviceSetup setup;
        setup.inputChannels = inputs;
        setup.outputChannels = 2;
        setup.bufferSize = kPeriod;
        std::string error;
        EXPECT_TRUE(device_.open(setup, this, error)) << error;
    }
    // Closes before the members go: the captured blocks and counters are destroyed ahead of
    // device_, and a block still running would write to them.
    ~WatchedDevice() override { device_.close(); }

    void audioBlock(const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                    int frames) override
    {
        // Read before the block is rendered, because rendering moves the position on.
        const double start = engine_.position();
        {
            // The inner scope limits the watch to the engine's own call, so the copying below is
            // not counted.
            testing::RealTimeWatch watch;
            engine_.audioBlock(inputs, numInputs, outputs, numOutputs, frames);
            allocations_.fetch_add(watch.allocations());
            locks_.fetch_add(watch.locks());
        }
        const std::size_t at = blocks_.load();
        // Blocks past the capacity, or of another size, are counted but not kept. A capacity of 0
        // keeps none.
        if (at < captured_.size() && frames == kPeriod) {
            captured_[at].start = start;
            std::copy(outputs[0], outputs[0] + frames, captured_[at].left.begin());
            std::copy(outputs[1], outputs[1] + frames, captured_[at].right.begin());
        }
        // Raised only after the samples are stored, so once blocks() exceeds an index, that block
        // is complete.
        blocks_.fetch_add(1);
    }

    void stop() { device_.close(); }
    std::size_t blocks() const { return blocks_.load(); }
    std::size_t allocations() const { return allocations_.load(); }
    std::size_t locks() const { return locks_.load(); }
    const std::vector<Captured>& captured() const { return captured_; }

    static constexpr int kPeriod = 480;

private:
    PlaybackEngine& engine_;
    pelorin::NullDevice device_;
    std::vector<Captured> captured_;
    std::atomic<std::size_t> blocks_{0};
    std::atomic<std::size_t> allocations_{0};
    std::atomic<std::size_t> locks_{0};
};

// The mix benchmark's 32 tracks, with one device of every kind the effects library makes on the first nine.
MixProject busyProject()
{
    MixProject p = testing::thirtyTwoTracks();
    const EffectType kinds[] = {EffectType::deNoise, EffectType::deEsser, EffectType::hardLimiter,
                                EffectType::reverb, EffectType::delay, EffectType::chorusFlanger,
                                EffectType::phaser, EffectType::saturation, EffectType::noiseGate};
    auto& tracks = p.sequences[1].audio;
    // Appended to what the tracks already carry, one kind each on tracks 0 to 8, so the project's
    // own effects still run.
    for (std::size_t i = 0; i < std::size(kinds); ++i)
        tracks[i].effects.push_back(makeEffect(kinds[i]));
    return p;
}

// Counts from the present, not from the start: 8 more blocks of 480 frames are about 80 ms at 48
// kHz. After 30 s it returns without failing, so a stalled device shows up only in the caller's
// checks.
void waitForBlocks(const WatchedDevice& device, std::size_t more)
{
    const std::size_t target = device.blocks() + more;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (device.blocks() < target && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(EngineRealTime, TheAudioThreadNeitherAllocatesNorLocks)
{
    const MixProject project = busyProject();
    // Held here for the whole run: the engine's tick, which would release them, never runs in this test.
    std::vector<std::shared_ptr<mix::MixSnapshot>> mixes;
    for (int i = 0; i < 3; ++i)
        mixes.push_back(project.build(1));
    testing::ScratchFolder folder;
    VoiceRecorder recorder;
    ASSERT_EQ(recorder.start(folder.file("tap.wav").getPath(), 48000.0), "");

    PlaybackEngine engine(testing::noDeviceTypes);
    engine.setMixSnapshot(mixes[0]);
    // Declared after the engine and the recorder, so it is destroyed, and its thread ended, before
    // either of them if the test leaves early.
    WatchedDevice device(engine, 2, 0);
    engine.setRecorderTap(&recorder);
    engine.setStopTime(19.0);
    engine.setPosition(1.0);
    engine.play(1.0);
    waitForBlocks(device, 10);
    // Each step changes the engine from this thread while blocks go on, then gets 8 blocks to take
    // effect. The loop of 2.0 to 2.05 s lasts five blocks, so playback wraps within that time. The
    // order matters at the end: playback is back at normal speed, and 18.99 s leaves one block
    // before the stop time of 19 s.
    const std::function<void()> steps[] = {
        [&] { engine.setPosition(7.5); },
        [&] { engine.setLoopRange(2.0, 2.05); engine.setPosition(2.0); },
        [&] { engine.setLoopRange(0.0, 0.0); engine.play(2.0); },
        [&] { engine.play(-1.0); },
        [&] { engine.setMixSnapshot(mixes[1]); },
        [&] { engine.stop(); engine.scrub(3.0, 0.07); },
        [&] { engine.scrub(4.0, 0.0); },
        [&] { engine.setMixSnapshot(mixes[2]); engine.play(1.0); },
        [&] { engine.setRecorderTap(nullptr); engine.decayMeters(0.85f); },
        [&] { engine.setRecorderTap(&recorder); engine.setPosition(18.99); },
    };
    for (const auto& step : steps) {
        step();
        waitForBlocks(device, 8);
    }
    device.stop();
    // The tap is taken away before the recorder stops, and no block is running by now that could
    // still write to it.
    engine.setRecorderTap(nullptr);
    // Shows that the tap really received audio, without which the zero counts would prove little.
    EXPECT_GT(recorder.stop(), 0u);
    EXPECT_EQ(device.allocations(), 0u);
    // Lock counts mean something only where the watch is able to see locks.
    if (testing::RealTimeWatch::countsLocks()) {
        EXPECT_EQ(device.locks(), 0u);
    }
    EXPECT_FALSE(engine.isPlaying()) << "the last seek ran into the stop time";
}

TEST(EngineRealTime, AThousandMixesPublishedWhileTheNullDevicePlays)
{
    double clock = 0.0;
    PlaybackEngine engine(testing::nullDeviceTypes);
    // The engine reads this variable as its clock, so the test decides how fast time passes for it
    // while the device thread runs in real time.
    engine.setClockForTesting([&] { return clock; });
    ASSERT_EQ(engine.openAudioDevice(false), "");
    engine.setLoopRange(0.5, 1.5);
    engine.play(1.0);
    // Weak pointers show when a mix is gone without keeping it alive.
    std::vector<std::weak_ptr<mix::MixSnapshot>> published;
    MixProject small;
    small.sequence(1, 2);
    small.media[1] = testing::noiseAudio(48000 * 2, 48000);
    for (auto& track : small.sequences[1].audio)
        MixProject::audioClip(track, 1, 0, 50);
    for (int i = 0; i < 1000; ++i) {
        auto mix = small.build(1);
        published.push_back(mix);
        // Moved in, so the test holds no strong reference of its own that would hide a mix never
        // released.
        engine.setMixSnapshot(std::move(mix));
        clock += 0.01;
        // The tick is called by hand, once for every 10 ms of the test's clock; it is what lets go
        // of retired mixes.
        engine.timerCallback();
        // Twenty short sleeps give the device thread a chance to play some of the mixes.
        if (i % 50 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A thousand mixes span 10 s of the test's clock, so fewer than 400 left means that none waits
    // as long as about 4 s.
    EXPECT_LT(engine.retiredCount(), 400u) << "the old ones go as the clock passes";
    engine.stop();
    clock += 10.0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The test's clock stands still here; the real deadline only allows for the device thread to
    // move on.
    while (engine.retiredCount() > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        engine.timerCallback();
    }
    EXPECT_EQ(engine.retiredCount(), 0u);
    // The last mix is left out because the engine still holds it as the current one.
    for (std::size_t i = 0; i + 1 < published.size(); ++i)
        ASSERT_TRUE(published[i].expired()) << i;
}

TEST(EngineRealTime, AStreamedFilePlaysBackwardsFromItsEnd)
{
    if (!testing::programAvailable("sox"))
        GTEST_SKIP() << "sox is missing";
    const testing::StreamedFile file(8);
    const double seconds = static_cast<double>(file.frames) / 48000.0;
    // Builds the same one-clip project around either source, so the streamed file and the copy in
    // memory differ in nothing else. The clip's length is rounded down to whole frames at 25 per
    // second.
    const auto project = [&](const std::function<std::shared_ptr<AudioData>()>& source) {
        MixProject p;
        MixProject::audioClip(p.sequence(1, 1).audio[0], 1, 0, static_cast<std::int64_t>(seconds * 25));
        p.media[1] = source();
        return p;
    };
    // On a loaded machine the reader thread can now and then be held up past a page's deadline, so a
    // round with differing blocks is tried again: a reader that does not read behind, or reads the wrong
    // samples, differs on every try.
    constexpr int kTries = 3;
    for (const double rate : {-1.0, -2.0}) {
        SCOPED_TRACE(rate);
        const MixProject streamed = project([&] { return file.streamed(); });
        const MixProject memory = project([&] { return file.inMemory(); });
        int differing = 0;
        for (int attempt = 0; attempt < kTries; ++attempt) {
            // Every try gets a new engine, placed 10 ms before the end and already playing
            // backwards when the device opens, so the first blocks come from the file's last
            // samples.
            PlaybackEngine engine(testing::noDeviceTypes);
            engine.setMixSnapshot(streamed.build(1));
            engine.setPosition(seconds - 0.01);
            engine.play(rate);
            constexpr std::size_t kBlocks = 150; // 1.5 s
            WatchedDevice device(engine, 0, kBlocks);
            waitForBlocks(device, kBlocks);
            device.stop();
            auto reference = memory.build(1);
            // Reset for each try, so the final check sees the count of the last one only.
            differing = 0;
            // The first 100 ms may still wait for their pages.
            for (std::size_t b = 10; b < kBlocks; ++b) {
                const auto& block = device.captured()[b];
                // Renders the reference from the very position the engine had at this block, so
                // blocks can be compared one by one and must match exactly.
                const testing::Output wanted = testing::render(*reference, block.start, rate, WatchedDevice::kPeriod);
                if (block.left != wanted.left || block.right != wanted.right)
                    ++differing;
            }
            if (differing == 0)
                break;
        }
        EXPECT_EQ(differing, 0) << "on each of " << kTries << " tries";
    }
}

} // namespace
} // namespace lirvo
