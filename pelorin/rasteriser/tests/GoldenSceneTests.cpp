// Small everyday scenes drawn at scales 1 and 1.5, compared exactly with their golden pictures.

#include "pelorin/graphics/Graphics.h"
#include "pelorin/rasteriser/SoftwareRenderer.h"
#include "testsupport/GoldenImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

namespace pelorin {
namespace {

// Text in the pictures comes from the own rasteriser, whatever the machine's text settings.
[[maybe_unused]] const bool ownRasteriser = [] {
    ::setenv("PELORIN_OWN_TEXT_RASTERISER", "1", 1);
    // The value itself is unused: initialising this constant runs the lambda, so the variable is
    // set ahead of the test bodies. The final 1 makes setenv replace a value the environment
    // already holds.
    return true;
}();

Font dejaVu(float height, int style = Font::plain) { return Font("DejaVu Sans", height, style); }

constexpr int kWidth = 160, kHeight = 100;

// The casts wrap modulo 256, so 256 would become 0; callers must keep each channel within 0 to
// 255.
Colour rgb(int r, int g, int b, int a = 255) { return Colour::fromRGBA(std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), std::uint8_t(a)); }

// Red rises with x (0 to 210) and green with y (0 to 200), so no two pixels are alike and a
// shifted, flipped or turned copy shows up in the comparison.
Image thumbnail()
{
    Image image(Image::RGB, 8, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            image.setPixelAt(x, y, rgb(x * 30, y * 40, 120));
    return image;
}

struct Scene {
    // Also names the golden pictures, once its spaces are dashes and the scale is added; renaming
    // a scene needs its two pictures renamed as well.
    const char* name;
    std::function<void(Graphics&)> draw;
};

const Scene kScenes[] = {
    {"panels",
     [](Graphics& g) {
         g.fillAll(rgb(30, 32, 36));
         for (int i = 0; i < 3; ++i) {
             g.setColour(rgb(48 + i * 6, 50 + i * 6, 56 + i * 6));
             g.fillRect(Rectangle<float>{4.0f + float(i) * 52, 4, 48, 92});
             g.setColour(rgb(80, 84, 92));
             g.drawRect(Rectangle<float>{4.0f + float(i) * 52, 4, 48, 92}, 1);
         }
     }},
    {"buttons",
     [](Graphics& g) {
         g.fillAll(rgb(235, 236, 240));
         for (int i = 0; i < 3; ++i) {
             // The top edge at 30.5 falls halfway through a pixel row at scale 1 and at 45.75 at
             // scale 1.5, so the edges are blended in both pictures.
             const Rectangle<float> b{10.0f + float(i) * 50, 30.5f, 42, 22};
             // Both gradient points have x 0, so the colour changes down the button only and is
             // the same for all three.
             g.setGradientFill(ColourGradient(rgb(90, 140, 220), {0, b.y}, rgb(40, 80, 170), {0, b.y + b.height}, false));
             g.fillRoundedRectangle(b, 5);
             g.setColour(rgb(20, 40, 90));
             g.drawRoundedRectangle(b, 5, 1);
         }
     }},
    {"lines",
     [](Graphics& g) {
         g.fillAll(rgb(255, 255, 255));
         g.setColour(rgb(0, 0, 0));
         for (int i = 0; i < 8; ++i) {
             // Line i drops i units on its way across: the first is level, the last goes from 82.5
             // to 89.5.
             g.drawLine(5, 5.5f + float(i) * 11, 150, 5.5f + float(i) * 11 + float(i), 1);
             // Goes straight to the renderer's own line call, which takes no thickness, instead of
             // through Graphics.
             g.getInternalContext().drawLine({{5.0f + float(i) * 19, 95}, {12.0f + float(i) * 19, 10}});
         }
     }},
    {"gradients",
     [](Graphics& g) {
         g.setGradientFill(ColourGradient(rgb(255, 80, 0), {0, 0}, rgb(0, 60, 255), {160, 100}, false));
         g.fillRect(Rectangle<int>{0, 0, 160, 100});
         // The points lie 40 apart, the radius of the ellipse filled below, so the colour has
         // faded to transparent just at its rim.
         ColourGradient radial(rgb(255, 255, 255, 230), {110, 50}, rgb(0, 0, 0, 0), {150, 50}, true);
         radial.addColour(0.5f, rgb(250, 220, 60, 160));
         g.setGradientFill(radial);
         g.fillEllipse({70, 10, 80, 80});
     }},
    {"images",
     [](Graphics& g) {
         g.fillAll(rgb(20, 20, 20));
         g.drawImageAt(thumbnail(), 4, 4);
         g.setImageResamplingQuality(0);
         g.drawImageWithin(thumbnail(), {20, 4, 60, 45}, Justification::centred, false);
         g.setImageResamplingQuality(1);
         // The turn comes first, about the thumbnail's corner; the result is then enlarged six
         // times and moved to (100, 20).
         g.drawImageTransformed(thumbnail(), AffineTransform::rotation(0.3f).followedBy(AffineTransform(6, 0, 100, 0, 6, 20)));
     }},
    {"dark text",
     [](Graphics& g) {
         g.fillAll(rgb(246, 246, 242));
         g.setColour(rgb(20, 20, 24));
         g.setFont(dejaVu(11));
         g.drawText("Label at 11 px", {4, 2, 152, 16}, Justification::left | Justification::centredVertically);
         g.setFont(dejaVu(15, Font::bold));
         g.drawText("Bold 15", {4, 18, 152, 20}, Justification::centred);
         g.setFont(dejaVu(13, Font::italic));
         g.drawSingleLineText("Italic, right", 156, 52, Justification::right);
         g.setColour(rgb(40, 90, 200));
         g.setFont(dejaVu(26));
         g.drawText("Ag 26", {4, 56, 152, 40}, Justification::left);
         g.setColour(rgb(0, 0, 0, 140));
         g.setFont(dejaVu(9.5f));
         g.drawMultiLineText("Wrapped small text over two lines", 90, 70, 66);
     }},
    {"light text",
     [](Graphics& g) {
         g.fillAll(rgb(28, 30, 36));
         g.setColour(rgb(236, 236, 240));
         g.setFont(dejaVu(11));
         g.drawText("Label at 11 px", {4, 2, 152, 16}, Justification::left | Justification::centredVertically);
         g.setColour(rgb(250, 200, 60));
         g.setFont(dejaVu(15, Font::bold));
         g.drawText("Amber 15", {4, 18, 152, 20}, Justification::centred);
         // The gradient spans y 40 to 90, wider than the text box at 44 to 84, so the letters show
         // only colours between the two ends.
         g.setGradientFill(ColourGradient(rgb(255, 255, 255), {0, 40}, rgb(80, 160, 255), {0, 90}, false));
         g.setFont(dejaVu(30));
         g.drawText("Grad", {4, 44, 100, 40}, Justification::left);
         g.setColour(rgb(255, 255, 255));
         g.saveState();
         g.addTransform(AffineTransform::rotation(-0.3f, 120, 80));
         g.setFont(dejaVu(14));
         g.drawSingleLineText("tilted", 100, 85);
         g.restoreState();
     }},
    {"path clip and nested layers",
     [](Graphics& g) {
         g.fillAll(rgb(250, 250, 250));
         Path clip;
         clip.addEllipse(10, 5, 140, 90);
         g.saveState();
         g.reduceClipRegion(clip);
         g.fillCheckerBoard({0, 0, 160, 100}, 10, 10, rgb(200, 200, 200), rgb(120, 120, 120));
         g.beginTransparencyLayer(0.7f);
         g.setColour(rgb(200, 30, 30));
         g.fillRect(Rectangle<float>{20, 20, 70, 50});
         // The inner layer is blended into the outer one before that is laid down at 0.7. Where
         // the shapes overlap the outer layer holds (115, 30, 115), and blue alone reaches the
         // picture at 0.5 * 0.7 = 0.35.
         g.beginTransparencyLayer(0.5f);
         g.setColour(rgb(30, 30, 200));
         g.fillEllipse({60, 30, 80, 60});
         g.endTransparencyLayer();
         g.endTransparencyLayer();
         // Comes after both layers have ended, so that they are composited while the elliptical
         // clip still holds.
         g.restoreState();
     }},
};

TEST(GoldenScenes, MatchTheirPictures)
{
    for (const auto& scene : kScenes)
        for (const float scale : {1.0f, 1.5f}) {
            // Scenes keep drawing in 160 x 100 units; only the picture grows, to 240 x 150 at
            // scale 1.5.
            Image image(Image::ARGB, int(std::lround(float(kWidth) * scale)), int(std::lround(float(kHeight) * scale)));
            {
                SoftwareRenderer renderer(image, {0, 0}, scale);
                Graphics g(renderer);
                scene.draw(g);
            }
            std::string name = scene.name;
            for (char& c : name)
                if (c == ' ')
                    c = '-';
            // "dark text" at scale 1.5 becomes "dark-text-1.5x". Comparing floats with == holds
            // here because scale is copied from the literal 1.0f.
            name += scale == 1.0f ? "-1x" : "-1.5x";
            EXPECT_EQ(lirvo::testing::compareWithGolden(image, name), "");
        }
}

} // namespace
} // namespace pelorin
