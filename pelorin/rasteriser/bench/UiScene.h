/*
 * Builds the scene's inputs and draws them through a Graphics. Labels and typeface are made on
 * first use and then shared, while the thumbnail is made by the caller and passed in, so a
 * benchmark can keep that work out of its timing. drawScene paints back to front, and its order is
 * part of the result: later shapes cover earlier ones, and the labels lie on top.
 */
#pragma once

// A fixed 1600 x 960 UI-like scene for the renderers' benchmarks: 12 panels, 40 gradient buttons, 400
// labels, 6 thumbnails, a translucent layer and a path clip. One definition, so that every renderer draws
// exactly the same.

#include "pelorin/graphics/Graphics.h"
#include "pelorin/graphics/Image.h"
#include "pelorin/graphics/Typeface.h"

#include <memory>
#include <string>
#include <vector>

namespace pelorin::bench {

constexpr int kSceneW = 1600, kSceneH = 960;
constexpr int kSceneLabels = 400;

struct SceneLabel {
    std::string text;
    float x, baseline;
};

inline const std::vector<SceneLabel>& sceneLabels()
{
    // Eight columns 200 apart and fifty rows 19 apart. Label 11 is "Clip 11" in column 3, row 1,
    // at x = 614 and baseline 39; the last baseline is 951, still inside the scene.
    static const std::vector<SceneLabel> labels = [] {
        std::vector<SceneLabel> out;
        const char* const names[] = {"Track", "Volume", "Opacity", "Clip", "Marker", "Speed", "Fade in", "Position"};
        for (int i = 0; i < kSceneLabels; ++i)
            out.push_back({std::string(names[i % 8]) + " " + std::to_string(i), float((i % 8) * 200 + 14),
                           float((i / 8) * 19 + 20)});
        return out;
    }();
    return labels;
}

inline const std::shared_ptr<Typeface>& sceneTypeface()
{
    static const std::shared_ptr<Typeface> face =
        Typeface::loadFromFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0);
    return face;
}

inline Image sceneThumbnail()
{
    Image image(Image::RGB, 160, 90);
    const BitmapData d = image.getBitmapDataForWriting();
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 160; ++x)
            d.setPixelColour(x, y, Colour::fromRGBA(std::uint8_t(x), std::uint8_t(y * 2), 120, 255));
    return image;
}

inline void drawScene(Graphics& g, const Image& thumbnail)
{
    g.fillAll(Colour(0xFF1E2024));
    for (int i = 0; i < 12; ++i) {
        g.setColour(Colour(0xFF2A2D33));
        g.fillRect(Rectangle<int>{(i % 4) * 400 + 4, (i / 4) * 320 + 4, 392, 312});
    }
    for (int i = 0; i < 40; ++i) {
        const Rectangle<float> b{float((i % 10) * 160 + 10), float((i / 10) * 240 + 30), 140, 28};
        // Both points have the same x, so the gradient runs straight down the button.
        g.setGradientFill(ColourGradient(Colour(0xFF5A8CDC), {0, b.y}, Colour(0xFF2850AA), {0, b.y + b.height}, false));
        g.fillRoundedRectangle(b, 5);
    }
    for (int i = 0; i < 6; ++i)
        g.drawImageAt(thumbnail, 20 + i * 260, 700);
    g.beginTransparencyLayer(0.8f);
    g.setColour(Colour(0xFF000000));
    g.fillRect(Rectangle<int>{400, 300, 800, 300});
    g.endTransparencyLayer();
    // The rounded clip is for the next fill only; without the restore the labels would be cut by
    // it too.
    g.saveState();
    Path clip;
    clip.addRoundedRectangle(420, 320, 760, 260, 12, 12, true, true, true, true);
    g.reduceClipRegion(clip);
    g.setColour(Colour(0xFF3C4048));
    g.fillRect(Rectangle<int>{400, 300, 800, 300});
    g.restoreState();
    g.setFont(Font(sceneTypeface(), 13.0f, Font::plain));
    g.setColour(Colour(0xFFE0E2E6));
    for (const auto& label : sceneLabels())
        g.drawSingleLineText(label.text, label.x, label.baseline);
}

} // namespace pelorin::bench
