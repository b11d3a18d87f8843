#include "pelorin/rasteriser/BoldTextLine.h"

#include "pelorin/graphics/Justification.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

using namespace pelorin;

namespace {

constexpr std::uint32_t kGround = 0xFF204080;

Image groundImage(int width, int height)
{
    Image image(Image::ARGB, width, height);
    image.clear({0, 0, width, height}, Colour(kGround));
    return image;
}

// The smallest rectangle holding every pixel that differs from the ground; empty when none does.
Rectangle<int> inkBox(const Image& image)
{
    const auto d = image.getBitmapData();
    int left = d.width, top = d.height, right = -1, bottom = -1;
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x)
            if (d.getPixelARGB(x, y) != kGround) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return right < 0 ? Rectangle<int>() : Rectangle<int>{left, top, right - left + 1, bottom - top + 1};
}

std::vector<std::uint32_t> pixels(const Image& image)
{
    std::vector<std::uint32_t> out;
    const auto d = image.getBitmapData();
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x)
            out.push_back(d.getPixelARGB(x, y));
    return out;
}

} // namespace

TEST(BoldTextLine, LandsWhereTheJustificationPutsIt)
{
    const Rectangle<float> box{20, 10, 360, 100};
    constexpr float height = 30;
    // How far the ink may sit from the edge it is aligned to: side bearings and the space above capitals.
    constexpr int slack = int(height * 0.3f);
    struct Case {
        int justification;
        const char* name;
    };
    for (const Case c : {Case{Justification::left | Justification::top, "left top"},
                         Case{Justification::right | Justification::bottom, "right bottom"},
                         Case{Justification::centred, "centred"}}) {
        Image image = groundImage(400, 120);
        ASSERT_TRUE(drawBoldTextLine(image, "Media Offline", box, Colour(0xFFFFFFFF), height, c.justification));
        const auto ink = inkBox(image);
        ASSERT_FALSE(ink.isEmpty()) << c.name;
        EXPECT_GE(ink.x, int(box.x)) << c.name;
        EXPECT_LE(ink.getRight(), int(box.getRight())) << c.name;
        EXPECT_GE(ink.y, int(box.y)) << c.name;
        EXPECT_LE(ink.getBottom(), int(box.getBottom())) << c.name;
        // Capitals and descender-free text: about 0.7 of the font height.
        EXPECT_NEAR(ink.height, 0.72 * height, 0.15 * height) << c.name;
        if (c.justification & Justification::left) {
            EXPECT_LE(ink.x - int(box.x), slack) << c.name;
        }
        if (c.justification & Justification::top) {
            EXPECT_LE(ink.y - int(box.y), slack) << c.name;
        }
        if (c.justification & Justification::right) {
            EXPECT_LE(int(box.getRight()) - ink.getRight(), slack) << c.name;
        }
        if (c.justification & Justification::bottom) {
            EXPECT_LE(int(box.getBottom()) - ink.getBottom(), slack) << c.name;
        }
        if (c.justification == Justification::centred) {
            EXPECT_NEAR(ink.x + ink.width / 2.0, box.x + box.width / 2, 2.0);
            EXPECT_NEAR(ink.y + ink.height / 2.0, box.y + box.height / 2, 0.2 * height);
        }
    }
}

TEST(BoldTextLine, LightTextIsDrawnWithoutThickeningAndCoversFully)
{
    Image image = groundImage(200, 60);
    ASSERT_TRUE(drawBoldTextLine(image, "HH", {0, 0, 200, 60}, Colour(0xFFFFFFFF), 40, Justification::centred));
    int white = 0;
    for (const auto p : pixels(image))
        white += p == 0xFFFFFFFF;
    // Two bold stems of about 0.16 of the height each, 0.73 high, per letter.
    EXPECT_GT(white, 2 * 2 * int(0.1 * 40 * 0.6 * 40));
}

TEST(BoldTextLine, CharactersTheBoldFaceLacksComeFromAFallbackFace)
{
    // Neither ideograph is in the sans-serif family's bold face.
    Image image = groundImage(200, 60);
    ASSERT_TRUE(drawBoldTextLine(image, "\xE6\x97\xA5\xE6\x9C\xAC", {0, 0, 200, 60}, Colour(0xFFFFFFFF), 40,
                                 Justification::centred));
    // At the asked height a CJK face's em is about 0.7 of it: two ideographs of nearly an em each.
    const auto ink = inkBox(image);
    EXPECT_GT(ink.width, 2 * 0.6 * 40);
    EXPECT_GT(ink.height, 0.5 * 40);
}

TEST(BoldTextLine, RefusalsAndNothingToDraw)
{
    Image rgb(Image::RGB, 40, 20);
    EXPECT_FALSE(drawBoldTextLine(rgb, "A", {0, 0, 40, 20}, Colour(0xFFFFFFFF), 12, 0));
    for (const float height : {0.0f, -3.0f, NAN}) {
        Image image = groundImage(40, 20);
        EXPECT_FALSE(drawBoldTextLine(image, "A", {0, 0, 40, 20}, Colour(0xFFFFFFFF), height, 0)) << height;
        EXPECT_TRUE(inkBox(image).isEmpty()) << height;
    }
    struct Case {
        const char* text;
        Rectangle<float> box;
        float height;
    };
    // Drawing succeeds but leaves the picture as it was: no text, only whitespace (no missing-glyph boxes for
    // the controls), text far outside, a box at the float limit.
    for (const Case c : {Case{"", {0, 0, 40, 20}, 12}, Case{" \t\r\n\xE3\x80\x80", {0, 0, 40, 20}, 12},
                         Case{"A", {-1e6f, -1e6f, 10, 10}, 12},
                         Case{"A", {3e38f, 3e38f, 10, 10}, 12}, Case{"A", {0, 0, 40, 20}, 1e9f}}) {
        Image image = groundImage(40, 20);
        EXPECT_TRUE(drawBoldTextLine(image, c.text, c.box, Colour(0xFFFFFFFF), c.height, Justification::left));
        if (c.height < 100) {
            EXPECT_TRUE(inkBox(image).isEmpty()) << c.text << " at " << c.box.x;
        }
    }
}

TEST(BoldTextLine, ThreadsDrawingAtOnceDrawAlike)
{
    const auto draw = [] {
        Image image = groundImage(240, 60);
        drawBoldTextLine(image, "Media Offline", {0, 0, 240, 60}, Colour(0xFFFFFFFF), 24, Justification::centred);
        return pixels(image);
    };
    const auto expected = draw();
    std::vector<std::vector<std::uint32_t>> results(8);
    std::vector<std::thread> threads;
    for (auto& r : results)
        threads.emplace_back([&r, &draw] {
            for (int i = 0; i < 4; ++i)
                r = draw();
        });
    for (auto& t : threads)
        t.join();
    for (const auto& r : results)
        EXPECT_EQ(r, expected);
}
