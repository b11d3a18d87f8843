#include "render/FrameInterpolator.h"
#include "render/Stabilizer.h"
#include "render/tests/ScriptedReader.h"

#include "model/catalogue/EffectCatalogue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace lirvo {
namespace {

// Render threads at once: each with its own interpolator (one per compositor), all sharing the
// stabiliser's corrections cache with a mix of keys that keeps it filling and emptying.
TEST(MotionAnalysisThreads, EightRenderThreadsMixingStabilizerKeys)
{
    std::vector<float> data{1.0f, 30.0f, 0.0f, 30.0f, 120.0f};
    for (int i = 0; i < 120; ++i)
        data.insert(data.end(), {0.001f * float(i % 7), -0.002f * float(i % 5), 0.0005f * float(i % 3)});
    std::atomic<int> invalid{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            Effect effect = makeEffect(EffectType::stabilizer);
            effect.data = data;
            Clip clip;
            clip.id = t;
            testing::ScriptedMovie movie;
            movie.paint = [](double time, int w, int h) {
                return testing::solidPicture(w, h, 0xFF000000u | std::uint32_t(int(time * 30) % 256) * 0x010101u);
            };
            auto source = testing::scriptedSource(movie);
            FrameInterpolator interpolator;
            for (int i = 0; i < 300; ++i) {
                effect.params[0].value = double((i * 7 + t) % 40); // 40 smoothness values over 8 threads
                effect.params[1].value = double(i % 2);
                const int width = 64 + 16 * (i % 3);
                if (!stabilizerTransform(effect, clip, i % 120, width, 36, 25.0))
                    ++invalid;
                interpolator.sourceFrame(i % 20, *source.reader, (i + 0.5) / 60.0, 32, 18, 1 + (i % 2));
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(invalid.load(), 0);
    EXPECT_LE(stabilizerCacheSize(), 33u);
}

} // namespace
} // namespace lirvo
