/*
 * Draws icons into small ARGB images and checks the pixels that come back. Most tests go through
 * drawn, which paints one icon over a whole square picture; alphaAt, alphaPlane and samePixels
 * then read or compare the result. One test hands the alpha of the icons at three sizes to a
 * Python script and judges the figures it prints, another compares a sheet of icons with a stored
 * picture, and the rest check single properties such as line width, placement and colour.
 */
#include "ui/widgets/Icons.h"

#include "testsupport/GoldenImage.h"
#include "testsupport/Process.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace lirvo {
namespace {

using pelorin::Colour;
using pelorin::Graphics;
using pelorin::Image;

// Text in pictures comes from the own rasteriser, whatever the machine's text settings.
[[maybe_unused]] const bool ownTextRasteriser = [] {
    ::setenv("PELORIN_OWN_TEXT_RASTERISER", "1", 1);
    // The value itself is not used: the initialiser runs for its side effect, and the last
    // argument of setenv replaces a value that the environment already holds.
    return true;
}();

constexpr Colour white {0xFFFFFFFF};

// Paints one icon over the full area of a fresh size x size image. The font height follows the
// size, 16.8 for a 24 px picture, so that lettering scales with the icon.
Image drawn(int icon, int size, Colour colour = white)
{
    Image image(Image::ARGB, size, size);
    Graphics g(image);
    g.setFont(pelorin::Font(0.7f * float(size), true));
    drawIcon(g, theme::Icon(icon), {0.0f, 0.0f, float(size), float(size)}, colour);
    return image;
}

int alphaAt(const Image& image, int x, int y) { return image.getPixelAt(x, y).getAlpha(); }

// One byte per pixel, row by row from the top, without any header: a 14 px icon gives 196 bytes.
// Alpha above 127 may turn negative in char, but the byte keeps its bits.
std::string alphaPlane(const Image& image)
{
    std::string bytes;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            bytes += char(alphaAt(image, x, y));
    return bytes;
}

// The loops run over a's size and b's size is not compared, so callers pass pictures of equal
// size.
bool samePixels(const Image& a, const Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y).getARGB() != b.getPixelAt(x, y).getARGB())
                return false;
    return true;
}

TEST(IconPainter, everyIconMatchesAnIndependentCairoDrawingOfTheTable)
{
    // The stream of planes names neither icon nor size, so this order has to agree with the size
    // arguments given to the script: all icons at 14, then at 24, then at 64.
    const int sizes[] {14, 24, 64};
    std::string planes;
    for (int size : sizes)
        for (int icon = 0; icon < theme::iconCount; ++icon)
            planes += alphaPlane(drawn(icon, size));
    const auto result = testing::runProcess(
        {testing::python3(), std::string(UI_WIDGETS_TESTS_DIR) + "/icon_oracle.py", "14", "24", "64"}, planes);
    ASSERT_EQ(result.exitCode, 0) << result.err;

    int lines = 0;
    std::istringstream in(result.out);
    int icon = 0, size = 0;
    double iou = 0, meanDifference = 0, dx = 0, dy = 0;
    // Six fields make one result. Reading stops at the first text that does not fit, which the
    // count after the loop turns into a failure.
    while (in >> icon >> size >> iou >> meanDifference >> dx >> dy) {
        ++lines;
        SCOPED_TRACE(testing::splitLines(result.out)[std::size_t(lines - 1)]);
        // The smaller the picture, the larger the share of partly covered edge pixels, so the
        // overlap asked for drops from 0.95 at 64 px to 0.85 at 14 px.
        const double iouNeeded = size >= 64 ? 0.95 : size >= 24 ? 0.9 : 0.85;
        EXPECT_GE(iou, iouNeeded);
        EXPECT_LE(meanDifference, 8.0);
        if (icon == theme::solo || icon == theme::effects || icon == theme::captions) {
            EXPECT_LE(std::abs(dx), 1.0);
            EXPECT_LE(std::abs(dy), 1.0);
        }
    }
    EXPECT_EQ(lines, 3 * theme::iconCount);
}

// A 1.3 px line keeps its width at every size: across the slip tool's two uprights a row holds 2 x 1.3 px.
TEST(IconPainter, lineWidthsArePixelsAtEverySize)
{
    for (int size : {14, 64}) {
        const Image image = drawn(theme::slipTool, size);
        // A row at 35 % of the height: row 4 of 14 and row 22 of 64.
        const int row = int(0.35f * float(size));
        double sum = 0;
        for (int x = 0; x < size / 2 + 1; ++x) // the left upright only
            sum += alphaAt(image, x, row);
        // Alpha adds up to the covered width whatever the line's position between pixels: one full
        // pixel and 0.3 of the next give 255 + 76.5 = 331.5. A tenth of that is allowed either
        // way.
        EXPECT_NEAR(sum, 1.3 * 255, 0.1 * 1.3 * 255) << "size " << size;
    }
}

TEST(IconPainter, drawsInTheCentredSquareOfAWideArea)
{
    for (int icon = 0; icon < theme::iconCount; ++icon) {
        Image image(Image::ARGB, 60, 30);
        Graphics g(image);
        // The 20 px square centred in this 40 x 20 area starts at x 5 + (40 - 20) / 2 = 15 and
        // ends before x 35.
        drawIcon(g, theme::Icon(icon), {5.0f, 4.0f, 40.0f, 20.0f}, white);
        int inside = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 60; ++x) {
                const int a = alphaAt(image, x, y);
                if (x < 15 || x >= 35) {
                    ASSERT_EQ(a, 0) << "icon " << icon << " at " << x << "," << y;
                }
                inside += a > 0;
            }
        // Without this an icon that draws nothing would pass the check of the outer columns.
        EXPECT_GT(inside, 0) << "icon " << icon;
    }
}

TEST(IconPainter, valuesOutsideTheTableDrawNothingButSetTheColour)
{
    for (int value : {71, 200, -1}) {
        Image image(Image::ARGB, 24, 24);
        Graphics g(image);
        // Starts from another colour, so that the check below can tell that drawIcon set its own.
        g.setColour(Colour(0xFF000000));
        drawIcon(g, theme::Icon(value), {0, 0, 24, 24}, Colour(0xFF123456));
        EXPECT_EQ(g.getCurrentFill().colour.getARGB(), 0xFF123456u) << value;
        EXPECT_TRUE(samePixels(image, Image(Image::ARGB, 24, 24))) << value;
    }
}

TEST(IconPainter, sharedDrawingsAndAliases)
{
    // This pair is compared by its pictures; the names below must be equal as values.
    EXPECT_TRUE(samePixels(drawn(theme::typeTool, 24), drawn(theme::captionStyle, 24)));
    EXPECT_EQ(theme::importItem, theme::folder);
    EXPECT_EQ(theme::exportItem, theme::film);
    EXPECT_EQ(theme::magnifier, theme::search);
    EXPECT_EQ(theme::triangleDown, theme::disclosureOpen);
    EXPECT_EQ(theme::triangleRight, theme::disclosureClosed);
}

// The colour wheel's sectors keep their hues whatever colour it is drawn in, and take its alpha.
TEST(IconPainter, colourWheelKeepsItsHuesAndTakesTheAlpha)
{
    const Image inWhite = drawn(theme::colour, 64), inGrey = drawn(theme::colour, 64, Colour(0xFF808080)),
                halfGrey = drawn(theme::colour, 64, Colour(0x80808080));
    // Mid-radius points of sector 0 (red towards yellow, up-right) and sector 3 (cyan towards blue).
    for (auto [x, y] : {std::pair {40, 26}, std::pair {24, 38}}) {
        // Both points lie 10 px from the centre (32, 32), at (+8, -6) and at (-8, +6), so they
        // fall into opposite sectors.
        const Colour onWhite = inWhite.getPixelAt(x, y), grey = inGrey.getPixelAt(x, y), half = halfGrey.getPixelAt(x, y);
        EXPECT_EQ(grey.getARGB(), onWhite.getARGB());
        EXPECT_NE(grey.getRed(), grey.getBlue()); // a hue, not grey
        // 0x80 is 128. The alpha follows the drawing colour while red and blue stay near their
        // opaque values.
        EXPECT_NEAR(half.getAlpha(), 128, 2);
        EXPECT_NEAR(half.getRed(), onWhite.getRed(), 3);
        EXPECT_NEAR(half.getBlue(), onWhite.getBlue(), 3);
    }
    EXPECT_GT(inWhite.getPixelAt(40, 26).getRed(), inWhite.getPixelAt(40, 26).getBlue() + 60);
    EXPECT_GT(inWhite.getPixelAt(24, 38).getBlue(), inWhite.getPixelAt(24, 38).getRed() + 60);
}

// All icons at 24 px on one sheet, ten to a row.
TEST(IconPainter, sheetMatchesItsGolden)
{
    // Cells are 32 px wide with the 24 px icon set in by 4: icon 23 goes to column 3, row 2, at x
    // 100, y 68. Eight rows leave room for 80 icons.
    Image sheet(Image::ARGB, 10 * 32, 8 * 32);
    Graphics g(sheet);
    g.setFont(pelorin::Font(14.0f, true));
    for (int icon = 0; icon < theme::iconCount; ++icon)
        drawIcon(g, theme::Icon(icon), {float(icon % 10 * 32 + 4), float(icon / 10 * 32 + 4), 24, 24}, white);
    EXPECT_EQ(testing::compareWithGolden(sheet, "ui-icon-sheet-24"), "");
}

} // namespace
} // namespace lirvo
