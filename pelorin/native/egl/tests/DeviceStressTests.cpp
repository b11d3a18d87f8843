#include "pelorin/native/egl/Device.h"
#include "pelorin/native/egl/ShaderLibrary.h"
#include "pelorin/native/egl/Texture.h"
#include "pelorin/native/egl/tests/DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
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

} // namespace
} // namespace pelorin::d3d11
