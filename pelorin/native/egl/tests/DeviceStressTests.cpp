#include "pelorin/native/egl/Device.h"
#include "pelorin/native/egl/ShaderLibrary.h"
#include "pelorin/native/egl/Texture.h"
#include "pelorin/native/egl/tests/DeviceTestSupport.h"

#include "testsupport/ProcessThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace pelorin::d3d11 {
namespace {

using Counting = gl::testing::CountingGLFunctions;
using testing::DeviceWatch;

constexpr int kThreads = 4;
constexpr int kTexturesPerThread = 100;

// Every thread uploads and reads back its own textures while others do the same and one library compiles
// on demand: contents never mix, every GL call runs with the lock, and a shared entry compiles once.
TEST(DeviceStress, ThreadsShareTheContextUnderItsLock)
{
    SKIP_WITHOUT_DEVICE();
    const ShaderLibrary library = ShaderLibrary::create(R"(
#ifdef FRAGMENT_STAGE
out vec4 colour;
void shared() { colour = vec4(1.0); }
#endif
)");
    ASSERT_TRUE(library);
    const std::size_t compilesBefore = Counting::count("glCompileShader");
    std::atomic<int> mismatches{0};
    std::atomic<unsigned> sharedShader{0};
    std::atomic<int> shaderDisagreements{0};
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
        threads.emplace_back([&, thread] {
            for (int i = 0; i < kTexturesPerThread; ++i) {
                const int width = 3 + (i % 17), height = 2 + (i % 5);
                Image image(Image::ARGB, width, height);
                image.clear({0, 0, width, height}, Colour::fromRGBA(std::uint8_t(thread * 60), std::uint8_t(i), 7, 255));
                image.setPixelAt(width - 1, height - 1, Colour::fromRGBA(1, 2, 3, 255));
                const Texture t = Texture::fromImage(image, i % 2);
                const Image back = t.readBack();
                if (back.getWidth() != width || back.getPixelAt(0, 0).getARGB() != image.getPixelAt(0, 0).getARGB()
                    || back.getPixelAt(width - 1, height - 1).getARGB() != 0xFF010203u)
                    mismatches.fetch_add(1);
                if (i % 25 == 0) {
                    const unsigned s = library.getPixelShader("shared");
                    unsigned expected = 0;
                    if (!sharedShader.compare_exchange_strong(expected, s) && expected != s)
                        shaderDisagreements.fetch_add(1);
                }
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(shaderDisagreements.load(), 0);
    EXPECT_NE(sharedShader.load(), 0u);
    EXPECT_EQ(Counting::count("glCompileShader"), compilesBefore + 1);
    EXPECT_EQ(DeviceWatch::instance().callsOffTheLock.load(), 0)
        << "first GL call without the context lock: " << DeviceWatch::instance().firstCallOffTheLock;
    EXPECT_FALSE(Device::get()->contextLock.isHeldByThisThread());
}

// Holds come and go on several threads while another keeps asking for a release and one more draws with
// no hold at all: a hold always has the context and keeps it to its end, drawing without one either works
// or finds no device, and a texture from an earlier context never reads back another's pixels.
TEST(DeviceStress, HoldsAndReleasesRace)
{
    SKIP_WITHOUT_DEVICE();
    constexpr int kHolders = 3;
    constexpr int kHoldsEach = 8;
    const std::uint64_t firstGeneration = Device::get()->generation();
    std::atomic<int> holdersLeft{kHolders};
    std::atomic<int> holdsWithout{0}, holdsMoved{0}, mismatches{0}, unheldDrawn{0};
    const auto picture = [](int seed) {
        Image image(Image::ARGB, 9, 4);
        image.clear({0, 0, 9, 4}, Colour::fromRGBA(std::uint8_t(seed), std::uint8_t(seed * 7), 90, 255));
        return image;
    };
    const auto same = [](const Image& back, const Image& image) {
        return back.isValid() && back.getPixelAt(8, 3).getARGB() == image.getPixelAt(8, 3).getARGB();
    };
    const auto readsAs = [&](const Texture& t, const Image& image) { return same(t.readBack(), image); };
    std::vector<std::thread> threads;
    for (int h = 0; h < kHolders; ++h)
        threads.emplace_back([&, h] {
            for (int i = 0; i < kHoldsEach; ++i) {
                // Idle between holds, so that at times no thread holds the device and a release comes.
                std::this_thread::sleep_for(std::chrono::milliseconds(3 * ((h + i) % 3)));
                const DeviceHold hold;
                if (hold.device() == nullptr) {
                    holdsWithout.fetch_add(1);
                    continue;
                }
                const std::uint64_t generation = hold.device()->generation();
                const Image image = picture(h * 40 + i);
                const Texture t = Texture::fromImage(image, Texture::kRenderTarget);
                if (!readsAs(t, image))
                    mismatches.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                if (hold.device()->generation() != generation || !readsAs(t, image))
                    holdsMoved.fetch_add(1);
            }
            holdersLeft.fetch_sub(1);
        });
    threads.emplace_back([&] {
        while (holdersLeft.load() > 0) {
            Device::releaseWhenUnused();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    threads.emplace_back([&] {
        const Image first = picture(250);
        std::unique_ptr<Texture> old;
        for (int i = 0; holdersLeft.load() > 0; ++i) {
            const Image image = picture(i % 200);
            const Texture t = Texture::fromImage(image, 0);
            if (!t.isEmpty()) {
                unheldDrawn.fetch_add(1);
                // Either its own pixels, or none once its context was released.
                if (const Image back = t.readBack(); back.isValid() && !same(back, image))
                    mismatches.fetch_add(1);
                if (old == nullptr)
                    old = std::make_unique<Texture>(Texture::fromImage(first, Texture::kRenderTarget));
            }
            if (const Image back = old ? old->readBack() : Image(); back.isValid() && !same(back, first))
                mismatches.fetch_add(1);
        }
    });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(holdsWithout.load(), 0);
    EXPECT_EQ(holdsMoved.load(), 0) << "a release under a hold";
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_GT(unheldDrawn.load(), 0);
    EXPECT_GT(Device::isAvailable() ? DeviceHold().device()->generation() : 0, firstGeneration + 1)
        << "too few releases and holds to race";
    EXPECT_EQ(DeviceWatch::instance().callsOffTheLock.load(), 0)
        << "first GL call without the context lock: " << DeviceWatch::instance().firstCallOffTheLock;
}

} // namespace
} // namespace pelorin::d3d11
