#pragma once

#include "pelorin/graphics/Image.h"
#include "pelorin/native/egl/Device.h"
#include "render/tests/CompositorFixture.h"

#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

// GPU tests run on whatever EGL offers (Mesa's llvmpipe on a machine without a GPU) and skip without it.
#define SKIP_WITHOUT_GPU()                                                                                      \
    if (!::pelorin::d3d11::Device::isAvailable())                                                              \
    GTEST_SKIP() << "EGL gives no OpenGL 3.3 device here (install libegl-mesa0 and libgl1-mesa-dri)"

namespace lirvo::testing {

// Resampled pictures differ at their outline only: at most 2 per channel at pixels whose 5 x 5 neighbourhood
// is, in both pictures, all covered or all clear; across the 5-pixel band the alpha summed agrees within 1
// per pixel of outline length (the band's pixel count over its width).
inline void expectCloseAwayFromOutline(const pelorin::Image& gpu, const pelorin::Image& cpu)
{
    using lirvo::testing::pixel;
    ASSERT_EQ(gpu.getWidth(), cpu.getWidth());
    ASSERT_EQ(gpu.getHeight(), cpu.getHeight());
    const int w = cpu.getWidth(), h = cpu.getHeight();
    int worst = 0;
    std::size_t bandPixels = 0;
    double cpuAlpha = 0.0, gpuAlpha = 0.0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            cpuAlpha += double(pixel(cpu, x, y) >> 24) / 255.0;
            gpuAlpha += double(pixel(gpu, x, y) >> 24) / 255.0;
            const bool covered = (pixel(cpu, x, y) >> 24) != 0;
            bool band = false;
            for (int j = -2; j <= 2 && !band; ++j)
                for (int i = -2; i <= 2 && !band; ++i) {
                    const int xx = std::clamp(x + i, 0, w - 1), yy = std::clamp(y + j, 0, h - 1);
                    band = ((pixel(cpu, xx, yy) >> 24) != 0) != covered || ((pixel(gpu, xx, yy) >> 24) != 0) != covered;
                }
            if (band) {
                ++bandPixels;
                continue;
            }
            for (int shift = 0; shift < 32; shift += 8)
                worst = std::max(worst, std::abs(int((pixel(gpu, x, y) >> shift) & 0xFF)
                                                 - int((pixel(cpu, x, y) >> shift) & 0xFF)));
        }
    EXPECT_LE(worst, 2);
    constexpr double kBandWidth = 5.0;
    EXPECT_NEAR(gpuAlpha, cpuAlpha, 1.0 + double(bandPixels) / kBandWidth);
}

} // namespace lirvo::testing
