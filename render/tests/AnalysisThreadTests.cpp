/*
 * Checks that tracking, reframing and correlation give the same results on several threads as they
 * give alone. Each job is first run by itself, or has a known answer, and then runs beside others
 * over shared input that nobody writes to. Every thread writes a result of its own, which the test
 * reads only after joining.
 */
#include "render/AudioSync.h"
#include "render/AutoReframe.h"
#include "render/MaskTracker.h"

#include "render/tests/TrackingFrames.h"

#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

namespace lirvo {
namespace {

std::vector<TrackedMaskKey> track(const std::vector<pelorin::Image>& frames, const TrackProgress& progress)
{
    MaskState mask;
    mask.shape = MaskShape::Ellipse;
    mask.centreX = -300;
    mask.centreY = 240;
    mask.width = 360;
    mask.height = 240;
    std::vector<std::int64_t> list;
    for (std::size_t i = 0; i < frames.size(); ++i)
        list.push_back(std::int64_t(i));
    return trackMaskMotion(mask, list, [&](std::int64_t f) { return frames[std::size_t(f)]; }, 1920.0, 2, progress);
}

// Analysis jobs each run on a worker of their own: side by side they give what each gives alone, and a
// job cancelled from another thread stops without keys.
TEST(AnalysisThreads, TwoTrackingJobsAndAReframeSideBySide)
{
    testing::ScratchFolder folder;
    const auto frames = testing::frozenTestsrc2(testing::kShiftChain, 20, (folder.path() / "frames.raw").string());
    ASSERT_EQ(frames.size(), 20u);
    const auto alone = track(frames, nullptr);
    ASSERT_EQ(alone.size(), 20u);
    std::vector<pelorin::Image> small;
    for (const auto& f : frames)
        small.push_back(f.rescaled(96, 54, 1));
    const auto reframedAlone =
        analyseReframe(std::make_unique<testing::ScriptedVideoReader>(small, 24.0), 0.0, 1.0, 0.0, nullptr);

    // Each of these is written by one thread alone, so they need no lock; the joins below make the
    // writes visible to the comparisons.
    std::vector<TrackedMaskKey> first, second, cancelledKeys;
    std::vector<ReframePoint> reframed;
    std::atomic<bool> cancel{false};
    std::atomic<int> cancelledCalls{0};
    std::thread a([&] { first = track(frames, [](float) { return true; }); });
    std::thread b([&] { second = track(frames, nullptr); });
    std::thread c([&] {
        cancelledKeys = track(frames, [&](float) {
            ++cancelledCalls;
            return !cancel.load();
        });
    });
    std::thread d([&] {
        reframed = analyseReframe(std::make_unique<testing::ScriptedVideoReader>(small, 24.0), 0.0, 1.0, 0.0,
                                  [](double) { return true; });
    });
    // Two progress calls show that the job is under way, so the cancel lands in the middle of the
    // work and not before it. The loop relies on tracking to report progress at least twice.
    while (cancelledCalls.load() < 2)
        std::this_thread::yield();
    cancel = true;
    a.join();
    b.join();
    c.join();
    d.join();
    EXPECT_EQ(first, alone);
    EXPECT_EQ(second, alone);
    EXPECT_TRUE(cancelledKeys.empty());
    ASSERT_EQ(reframed.size(), reframedAlone.size());
    for (std::size_t i = 0; i < reframed.size(); ++i) {
        EXPECT_EQ(reframed[i].x, reframedAlone[i].x);
        EXPECT_EQ(reframed[i].y, reframedAlone[i].y);
    }
}

// Correlations share the prepared transform engines; several sizes at once push each other out.
TEST(AnalysisThreads, CorrelationsOnSeveralThreads)
{
    std::mt19937 random(5);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    std::vector<float> a(3000);
    for (auto& v : a)
        v = noise(random);
    std::vector<std::vector<float>> others;
    // The slice starts 100 points into a, which has 3000, so 2900 is the longest that fits: the
    // length of 5000 is cut to that.
    for (const std::size_t length : {500u, 1500u, 2500u, 5000u})
        others.emplace_back(a.begin() + 100, a.begin() + 100 + std::min<std::size_t>(length, 2900));
    std::vector<SyncMatch> matches(others.size() * 3);
    std::vector<std::thread> threads;
    // t is captured by value because the loop goes on changing it. All 12 slots exist before the
    // first thread starts, so no write meets a reallocation; t % 4 gives each length three
    // threads.
    for (std::size_t t = 0; t < matches.size(); ++t)
        threads.emplace_back([&, t] { matches[t] = correlateEnvelopes(a, others[t % others.size()], 200.0); });
    for (auto& thread : threads)
        thread.join();
    for (const SyncMatch& m : matches) {
        EXPECT_TRUE(m.valid);
        // Each slice begins at point 100, at 200 points a second: 100 / 200 = 0.5 s.
        EXPECT_DOUBLE_EQ(m.offset, 0.5);
        EXPECT_NEAR(m.correlation, 1.0, 1e-6);
    }
}

} // namespace
} // namespace lirvo
