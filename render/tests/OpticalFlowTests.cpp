#include "render/OpticalFlow.h"
#include "render/tests/LayerFixtures.h"
#include "render/tests/ScriptedReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lirvo {
namespace {

using testing::PanTexture;
using testing::seededPicture;
using testing::solidPicture;

bool samePixels(const pelorin::Image& a, const pelorin::Image& b)
{
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return false;
    const pelorin::BitmapData da = a.getBitmapData(), db = b.getBitmapData();
    for (int y = 0; y < da.height; ++y)
        if (std::memcmp(da.getLinePointer(y), db.getLinePointer(y), std::size_t(da.width) * 4) != 0)
            return false;
    return true;
}

TEST(LumaProxy, SizesFollowAWholeReductionFactor)
{
    struct Case {
        int width, height;
        int factor, proxyWidth, proxyHeight, gridWidth, gridHeight;
    };
    const Case cases[] = {
        {300, 200, 1, 300, 200, 75, 50},  {320, 240, 1, 320, 240, 80, 60}, {321, 100, 2, 160, 50, 40, 13},
        {1000, 500, 4, 250, 125, 63, 32}, {1920, 1080, 6, 320, 180, 80, 45}, {1, 1, 1, 1, 1, 1, 1},
        {4000, 3, 13, 307, 1, 77, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const pelorin::Image picture = solidPicture(c.width, c.height, 0xFF808080);
        const LumaProxy proxy = makeLumaProxy(picture);
        EXPECT_EQ(proxy.factor, c.factor);
        EXPECT_EQ(proxy.width, c.proxyWidth);
        EXPECT_EQ(proxy.height, c.proxyHeight);
        ASSERT_EQ(proxy.luminance.size(), std::size_t(c.proxyWidth) * std::size_t(c.proxyHeight));
        EXPECT_EQ(proxy.luminance.front(), (29 * 128 + 150 * 128 + 77 * 128) >> 8);
        const MotionField field = estimateMotion(proxy, proxy);
        EXPECT_EQ(field.gridWidth, c.gridWidth);
        EXPECT_EQ(field.gridHeight, c.gridHeight);
    }
}

TEST(MotionField, APureShiftIsFoundAtInteriorCells)
{
    const PanTexture texture(21, 512); // shifts on the coarse search's grid of even steps
    for (const auto& [sx, sy] : {std::pair{6, -4}, std::pair{-14, 10}, std::pair{2, 0}}) {
        SCOPED_TRACE(std::to_string(sx) + "," + std::to_string(sy));
        const LumaProxy a = makeLumaProxy(texture.view(240, 160, 100, 100));
        const LumaProxy b = makeLumaProxy(texture.view(240, 160, 100 + sx, 100 + sy));
        const MotionField field = estimateMotion(a, b);
        ASSERT_EQ(field.gridWidth, 60);
        ASSERT_EQ(field.gridHeight, 40);
        int wrong = 0;
        for (int i = 5; i < field.gridHeight - 5; ++i)
            for (int j = 5; j < field.gridWidth - 5; ++j) {
                const std::size_t c = std::size_t(i * field.gridWidth + j);
                wrong += field.dx[c] != float(-sx) || field.dy[c] != float(-sy);
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(MotionField, MedianFilterRepeatsTheEdges)
{
    MotionField field;
    field.gridWidth = 3;
    field.gridHeight = 2;
    std::vector<float> values{9, 1, 2, 3, 4, 100};
    medianFilter3x3(field, values);
    // As scipy.ndimage.median_filter(size=3, mode='nearest') gives it.
    EXPECT_EQ(values, (std::vector<float>{4, 3, 2, 3, 4, 4}));
}

TEST(OpticalFlowFrame, EndsReproduceTheInputsAndStillPairsStayStill)
{
    const PanTexture texture(8, 1024);
    const pelorin::Image a = texture.view(640, 360, 0, 0), b = texture.view(640, 360, 12, 4);
    EXPECT_TRUE(samePixels(opticalFlowFrame(a, b, 0.0), a));
    EXPECT_TRUE(samePixels(opticalFlowFrame(a, b, 1.0), b));
    EXPECT_TRUE(samePixels(opticalFlowFrame(a, b, -3.0), a)) << "fractions are clamped";
    EXPECT_TRUE(samePixels(opticalFlowFrame(a, b, 7.0), b));
    EXPECT_TRUE(samePixels(opticalFlowFrame(a, b, std::numeric_limits<double>::quiet_NaN()), a)) << "NaN counts as 0";
    const pelorin::Image result = opticalFlowFrame(a, b, 0.5);
    EXPECT_FALSE(result == a || result == b) << "a new picture";

    const pelorin::Image seeded = seededPicture(97, 61, 3, false);
    for (const double f : {0.0, 0.37, 0.5, 1.0})
        EXPECT_TRUE(samePixels(opticalFlowFrame(seeded, seeded.createCopy(), f), seeded)) << f;

    // 1 x 1: the fraction-weighted mix of the two pixels, each byte rounded.
    const pelorin::Image dot = opticalFlowFrame(solidPicture(1, 1, 0xFF000000), solidPicture(1, 1, 0xFFC86432), 0.25);
    EXPECT_EQ(dot.getBitmapData().getPixelARGB(0, 0), 0xFF32190Du);
}

TEST(OpticalFlowFrame, MismatchedInputsGiveTheNearerOne)
{
    const pelorin::Image a = solidPicture(64, 36, 0xFF102030);
    struct Case {
        const char* what;
        pelorin::Image first, second;
    };
    const Case cases[] = {
        {"sizes differ", a, solidPicture(64, 35, 0xFF405060)},
        {"second null", a, {}},
        {"first null", {}, a},
        {"not ARGB", a, a.convertedToFormat(pelorin::Image::RGB)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(opticalFlowFrame(c.first, c.second, 0.49) == c.first);
        EXPECT_TRUE(opticalFlowFrame(c.first, c.second, 0.5) == c.second);
    }
}

} // namespace
} // namespace lirvo
