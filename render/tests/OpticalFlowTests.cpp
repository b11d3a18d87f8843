/*
 * Checks frame interpolation by optical flow, from the reduced luminance proxy through the motion
 * field to the blended picture. The proxy tests recompute sizes and averages independently, the
 * field tests use shifts known in advance, and the frame tests cover the ends of the fraction
 * range, unusable input and agreement between the two instruction paths. Data takes the same route
 * in each: pictures become proxies, a pair of proxies becomes a grid of motion vectors, and
 * opticalFlowFrame takes the two pictures with a fraction. Most comparisons are exact, so a change
 * in rounding counts as a failure.
 */
#include "render/OpticalFlow.h"
#include "render/WideInstructions.h"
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

// Byte-for-byte equality of two pictures with four bytes to the pixel; it is not meant for RGB
// images. Sizes are compared first so that no row is read past its end.
bool samePixels(const pelorin::Image& a, const pelorin::Image& b)
{
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return false;
    // Rows are fetched one at a time because the distance between them may include padding, whose
    // content says nothing about the picture.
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
    // In these cases the factor is the width over 320, rounded up: 321 gives 2 and 4000 gives 13.
    // Proxy sides are divided by it and rounded down but never below 1, so 4000 x 3 becomes 307 x
    // 1. The grid has a cell for every 4 proxy pixels, rounded up: 307 gives 77.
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
        // The weights add up to 256, so a grey of 128 must come out as exactly 128.
        EXPECT_EQ(proxy.luminance.front(), (29 * 128 + 150 * 128 + 77 * 128) >> 8);
        const MotionField field = estimateMotion(proxy, proxy);
        EXPECT_EQ(field.gridWidth, c.gridWidth);
        EXPECT_EQ(field.gridHeight, c.gridHeight);
    }
}

TEST(LumaProxy, EachPixelAveragesItsSampledLuminance)
{
    // Factors 1, 3 (three taps at step 1), 4 (two at step 2) and 7 (three at step 3).
    for (const auto& [width, height] : {std::pair{37, 5}, std::pair{641, 9}, std::pair{1000, 13}, std::pair{1921, 22}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const pelorin::Image picture = seededPicture(width, height, 11, false);
        const pelorin::BitmapData bits = picture.getBitmapData();
        const LumaProxy proxy = makeLumaProxy(picture);
        // The lower limit of 1 is needed for factor 1, where half rounds down to 0 and the loops
        // below would never end. At factor 7 the step is 3, with taps at 0, 3 and 6, so nine
        // samples make one proxy pixel.
        const int step = std::max(1, proxy.factor / 2);
        int wrong = 0;
        for (int i = 0; i < proxy.height; ++i)
            for (int j = 0; j < proxy.width; ++j) {
                int sum = 0, count = 0;
                for (int k = 0; k * step < proxy.factor; ++k)
                    for (int l = 0; l * step < proxy.factor; ++l, ++count) {
                        // Clamping covers a picture with fewer rows or columns than the factor.
                        // Otherwise the samples stay inside by themselves: 641 columns at factor 3
                        // give 213 proxy columns, the last of which ends at column 638.
                        const std::uint8_t* p = bits.getPixelPointer(std::min(j * proxy.factor + l * step, width - 1),
                                                                     std::min(i * proxy.factor + k * step, height - 1));
                        // Each sample is shifted down before it is added, and the mean is then
                        // truncated. Summing first and shifting once would keep fractions that
                        // this order drops and give other values.
                        sum += (29 * p[0] + 150 * p[1] + 77 * p[2]) >> 8;
                    }
                wrong += proxy.luminance[std::size_t(i * proxy.width + j)] != sum / count;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(MotionField, APureShiftIsFoundAtInteriorCells)
{
    const PanTexture texture(21, 512); // shifts on the coarse search's grid of even steps
    // The view moves by (sx, sy), so its content moves the opposite way: for (6, -4) the field
    // must read (-6, 4). At 240 pixels wide the factor is 1, so field units equal picture pixels.
    for (const auto& [sx, sy] : {std::pair{6, -4}, std::pair{-14, 10}, std::pair{2, 0}}) {
        SCOPED_TRACE(std::to_string(sx) + "," + std::to_string(sy));
        const LumaProxy a = makeLumaProxy(texture.view(240, 160, 100, 100));
        const LumaProxy b = makeLumaProxy(texture.view(240, 160, 100 + sx, 100 + sy));
        const MotionField field = estimateMotion(a, b);
        ASSERT_EQ(field.gridWidth, 60);
        ASSERT_EQ(field.gridHeight, 40);
        int wrong = 0;
        // Five cells, or 20 pixels, are left out along each edge, because a shift of up to 14
        // pixels takes content there out of the other picture.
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
    // The filter works in place, so it must not read neighbours it has already replaced. For the
    // first cell, repeating the edges gives 9 four times, 1 twice, 3 twice and 4 once; the middle
    // of the nine is 4.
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

    // Identical content in a separate copy must come back unchanged at any of these fractions,
    // translucent pixels included, so neither warping nor blending may lose a bit.
    const pelorin::Image seeded = seededPicture(97, 61, 3, false);
    for (const double f : {0.0, 0.37, 0.5, 1.0})
        EXPECT_TRUE(samePixels(opticalFlowFrame(seeded, seeded.createCopy(), f), seeded)) << f;

    // 1 x 1: the fraction-weighted mix of the two pixels, each byte rounded.
    const pelorin::Image dot = opticalFlowFrame(solidPicture(1, 1, 0xFF000000), solidPicture(1, 1, 0xFFC86432), 0.25);
    // A quarter of C8, 64 and 32 (200, 100 and 50) is 50, 25 and 12.5; the last rounds up to 13,
    // giving 32, 19 and 0D.
    EXPECT_EQ(dot.getBitmapData().getPixelARGB(0, 0), 0xFF32190Du);
}

// When no flow can be computed, the result is one of the inputs, with the switch to the second at
// exactly 0.5. The nearer one is returned even when it is the null picture.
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

// A texture view with every 13th column half transparent, so that runs of opaque and translucent
// pixels meet.
pelorin::Image stripedView(const PanTexture& texture, int width, int height, int offsetX, int offsetY)
{
    const pelorin::Image picture = texture.view(width, height, offsetX, offsetY);
    const pelorin::BitmapData bits = picture.getBitmapDataForWriting();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; x += 13) {
            std::uint8_t* p = bits.getPixelPointer(x, y);
            // Colour is halved along with alpha to keep the pixel validly premultiplied: 255
            // becomes 127, which does not exceed 128.
            for (int ch = 0; ch < 3; ++ch)
                p[ch] = std::uint8_t(p[ch] / 2);
            p[3] = 128;
        }
    return picture;
}

TEST(OpticalFlowFrame, WideAndBaselinePathsGiveTheSameBytes)
{
    const PanTexture texture(8, 1024);
    struct Case {
        const char* what;
        pelorin::Image first, second;
    };
    // The sizes exercise row ends as well as full groups: 643 leaves 3 pixels after groups of
    // eight, and 2 x 2, one row and one column hold pictures too small for a full group in at
    // least one direction.
    const Case cases[] = {
        {"large shift, width not a multiple of 8", texture.view(643, 361, 0, 0), texture.view(643, 361, 30, -20)},
        {"motion off the edges", texture.view(300, 200, 0, 0), texture.view(300, 200, -15, 15)},
        {"opaque and translucent runs", stripedView(texture, 331, 187, 0, 0), stripedView(texture, 331, 187, 9, 5)},
        {"translucent noise", seededPicture(333, 211, 1, false), seededPicture(333, 211, 2, false)},
        {"opaque noise", seededPicture(97, 61, 3, true), seededPicture(97, 61, 4, true)},
        {"still", seededPicture(150, 40, 5, false), seededPicture(150, 40, 5, false)},
        {"2 x 2", seededPicture(2, 2, 6, false), seededPicture(2, 2, 7, false)},
        {"one row", seededPicture(41, 1, 8, false), seededPicture(41, 1, 9, false)},
        {"one column", seededPicture(1, 41, 8, false), seededPicture(1, 41, 9, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LumaProxy a = makeLumaProxy(c.first), b = makeLumaProxy(c.second);
        // Indexed by the bool itself: 0 holds the baseline path and 1 the wide one.
        std::vector<pelorin::Image> results[2];
        MotionField fields[2];
        for (const bool wide : {false, true}) {
            // This switch outlives the loop, so it has to be set before both calls in each pass,
            // and it is turned back on after the loop so that later tests do not run on the
            // baseline path.
            allowWideEffectInstructions(wide);
            fields[wide] = estimateMotion(a, b);
            for (const double fraction : {0.25, 0.5, 0.8})
                results[wide].push_back(opticalFlowFrame(c.first, c.second, fraction));
        }
        allowWideEffectInstructions(true);
        EXPECT_EQ(fields[0].dx, fields[1].dx);
        EXPECT_EQ(fields[0].dy, fields[1].dy);
        // The number in the message is a place in the fraction list, so 0 means 0.25, 1 means 0.5
        // and 2 means 0.8.
        for (std::size_t i = 0; i < results[0].size(); ++i)
            EXPECT_TRUE(samePixels(results[0][i], results[1][i])) << "fraction " << i;
    }
}

} // namespace
} // namespace lirvo
