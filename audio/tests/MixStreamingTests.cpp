#include "audio/MixSnapshot.h"

#include "audio/tests/MixFixtures.h"
#include "audio/tests/StreamedFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using lirvo::AudioData;
using lirvo::AudioStream;
using lirvo::testing::MixProject;
using lirvo::testing::StreamedFile;
using lirvo::testing::Output;

namespace {

// `clips` tracks, each one clip over the whole file, of sources made by `source`.
MixProject project(int clips, const std::function<std::shared_ptr<AudioData>()>& source, double seconds)
{
    MixProject p;
    auto& s = p.sequence(1, clips);
    for (int i = 0; i < clips; ++i) {
        p.media[i + 1] = source();
        MixProject::audioClip(s.audio[static_cast<std::size_t>(i)], i + 1, 0, static_cast<std::int64_t>(seconds * 25));
    }
    return p;
}

} // namespace

TEST(MixStreamingTest, OfflineRendersOfStreamedSoundEqualInMemoryOnes)
{
    if (!lirvo::testing::programAvailable("sox"))
        GTEST_SKIP() << "sox is missing";
    const StreamedFile file(6);
    ASSERT_EQ(file.whole.left.size(), file.frames);
    const double seconds = static_cast<double>(file.frames) / 48000.0;
    // Thirty streams read together, each loading its own pages.
    for (const int clips : {1, 30}) {
        auto streamed = project(clips, [&] { return file.streamed(); }, seconds);
        auto memory = project(clips, [&] { return file.inMemory(); }, seconds);
        auto a = streamed.build(1);
        auto b = memory.build(1);
        a->offline = true;
        const double span = clips == 1 ? seconds - 0.1 : 2.0;
        const int frames = static_cast<int>(span * 48000);
        for (const double rate : {1.0, -1.0}) {
            const double start = rate > 0 ? 0.0 : span;
            const Output x = lirvo::testing::render(*a, start, rate, frames);
            const Output y = lirvo::testing::render(*b, start, rate, frames);
            EXPECT_EQ(x.left, y.left) << clips << " clips at rate " << rate;
            EXPECT_EQ(x.right, y.right) << clips << " clips at rate " << rate;
        }
    }
}

TEST(MixStreamingTest, BackwardsPlaybackReadsAheadInItsDirection)
{
    if (!lirvo::testing::programAvailable("sox"))
        GTEST_SKIP() << "sox is missing";
    const StreamedFile file(8);
    const double seconds = static_cast<double>(file.frames) / 48000.0;
    // Made before the clock starts: its first use loads the container decoder's libraries, and this times
    // read-ahead, not that.
    static_cast<void>(lirvo::sharedAudioFormats());
    // A slow disk: every page the loader reads takes 20 ms more.
    lirvo::AudioPagePool::setLoadDelay(std::chrono::milliseconds(20));
    for (const double rate : {-1.0, -2.0}) {
        auto streamed = project(1, [&] { return file.streamed(); }, seconds);
        auto memory = project(1, [&] { return file.inMemory(); }, seconds);
        auto a = streamed.build(1);
        auto b = memory.build(1);
        const double start = seconds - 0.05;
        constexpr int kBlock = 1024;
        // Blocks at four times real time; those of the first 100 ms may still wait for their pages.
        const auto began = std::chrono::steady_clock::now();
        int differing = 0;
        for (int i = 0; i < 200; ++i) {
            const double at = start + i * kBlock * rate / 48000;
            const bool settled = std::chrono::steady_clock::now() - began >= std::chrono::milliseconds(100);
            const Output x = lirvo::testing::render(*a, at, rate, kBlock);
            const Output y = lirvo::testing::render(*b, at, rate, kBlock);
            if (settled && x.left != y.left)
                ++differing;
            std::this_thread::sleep_for(std::chrono::microseconds(5300));
        }
        EXPECT_EQ(differing, 0) << rate;
    }
    lirvo::AudioPagePool::setLoadDelay(std::chrono::microseconds(0));
}
