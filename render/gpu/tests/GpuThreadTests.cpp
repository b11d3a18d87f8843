// Compositors on several threads share the one GL context: each pass sets all the state it draws with
// under the context lock, so passes of different compositors may interleave.
#include <cstdlib>

// llvmpipe rasterises inline, before anything opens EGL: its own worker threads synchronise through
// fences a thread sanitiser cannot see, which would bury any race of ours under the driver's.
static const bool kInlineRasteriser = setenv("LP_NUM_THREADS", "0", 1) == 0;

#include "render/gpu/GpuCompositor.h"
#include "render/gpu/GpuEffectChain.h"
#include "render/gpu/tests/GpuTestSupport.h"

#include "model/catalogue/EffectCatalogue.h"
#include "render/tests/LayerFixtures.h"

#include <atomic>
#include <thread>
#include <vector>

namespace lirvo::gpu {
namespace {

// Runs the same effect chain on the same source from several threads at once and requires every
// frame to equal one drawn beforehand on this thread alone.
TEST(GpuThreads, ChainsOnFourThreadsDrawWhatOneThreadDraws)
{
    // Also makes sure the variable was set: it has to be in the environment before the first GL
    // call, as the driver reads it when it starts.
    ASSERT_TRUE(kInlineRasteriser);
    SKIP_WITHOUT_GPU();
    Clip clip;
    clip.effects = {makeEffect(EffectType::tintaraColor), makeEffect(EffectType::gaussianBlur),
                    makeEffect(EffectType::invert), makeEffect(EffectType::vignette)};

    const pelorin::Image source = lirvo::testing::seededPicture(96, 54, 21, false);
    GpuCompositorState reference;
    const pelorin::Image expected = applyEffects(reference, Texture::fromImage(source, 0), clip, 0, 1.0).readBack();
    // Without this, a failed reference would leave the threads comparing against an empty picture.
    ASSERT_TRUE(expected.isValid());

    constexpr int kThreads = 4;
    constexpr int kFrames = 12;
    // One counter per thread, each written by its own thread and read after the joins. Counting
    // here keeps test assertions out of the worker threads.
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // The state belongs to one thread and is kept across its frames; what the threads
            // share is the GL context beneath it.
            GpuCompositorState state;
            for (int frame = 0; frame < kFrames; ++frame) {
                const pelorin::Image out = applyEffects(state, Texture::fromImage(source, 0), clip, 0, 1.0).readBack();
                state.endFrame();
                const auto d = lirvo::testing::largestDifference(out, expected);
                // No tolerance: another thread's pass leaking into this one may change only a few
                // levels, which a limit would hide.
                if (d.translucent != 0 || d.opaque != 0)
                    ++mismatches[std::size_t(t)];
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(mismatches[std::size_t(t)], 0) << "thread " << t;
}

class GpuCompositorThreads : public lirvo::testing::CompositorTest {};

TEST_F(GpuCompositorThreads, TwoCompositorsAndARacingFirstAvailabilityDrawWhatOneThreadDraws)
{
    SKIP_WITHOUT_GPU();
    using lirvo::testing::trackJson;
    // The movie is added before the threads start, and both compositors then read it through the
    // same pool.
    const int movie = addMovie("/m/a.mp4", lirvo::testing::PaintedMovie{});
    const std::string blur = R"({"type": "Gaussian Blur", "params": [{"v": 8}]})";
    const std::string screen = R"({"type": "Opacity", "params": [{"v": 90}, {"v": 2}]})";
    const Sequence s = lirvo::testing::sequenceFromText(
        R"("id": 1, "width": 192, "height": 108, "fps": 25)",
        trackJson(1, R"({"id": 1, "kind": "video", "dur": 100, "media": )" + std::to_string(movie) + R"(, "effects": [)" + blur + "]}") + ","
            + trackJson(2, R"({"id": 2, "kind": "color", "dur": 100, "colour": 2164195328, "effects": [)" + screen + "]}"));
    constexpr int kFrames = 8;
    std::vector<std::vector<pelorin::Image>> pictures(2);
    // Holds both threads until each has arrived, so that the first isAvailable() calls, and the
    // set-up they trigger, collide.
    std::atomic<int> waiting{2};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            --waiting;
            while (waiting.load() > 0) {
            }
            // Returning here leaves this thread's list empty. The assertion after the joins ends
            // the test in that case, before the lists are indexed by frame.
            if (!GpuCompositor::isAvailable())
                return;
            GpuCompositor compositor(pool);
            for (int frame = 0; frame < kFrames; ++frame)
                pictures[std::size_t(t)].push_back(compositor.render(s, frame, 96, 54));
        });
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_TRUE(GpuCompositor::isAvailable());
    // Drawn after both threads have ended, so nothing interleaves with the expected pictures.
    GpuCompositor alone(pool);
    for (int frame = 0; frame < kFrames; ++frame) {
        const std::string expected = lirvo::testing::packedBytes(alone.render(s, frame, 96, 54));
        for (int t = 0; t < 2; ++t)
            EXPECT_EQ(lirvo::testing::packedBytes(pictures[std::size_t(t)][std::size_t(frame)]), expected)
                << "thread " << t << " frame " << frame;
    }
}

} // namespace
} // namespace lirvo::gpu
