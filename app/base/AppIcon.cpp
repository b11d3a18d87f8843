/*
 * Finds the icon picture near the running executable and draws the card and the icon, with a logo
 * made of plain shapes when there is no picture. loadAppIcon reports failure as a null image,
 * which paintAppIcon takes as the sign to draw the logo, so callers can pass the result straight
 * on. The drawing routines keep no state between calls.
 */
#include "app/base/AppIcon.h"

#include "pelorin/core/File.h"
#include "pelorin/imageformats/ImageFileFormat.h"

#include <algorithm>

namespace lirvo {

using pelorin::Colour;
using pelorin::ColourGradient;
using pelorin::Path;
using pelorin::Point;
using pelorin::Rectangle;

namespace {
constexpr int highestResamplingQuality = 3;

void fillQuad(pelorin::Graphics& g, Point<float> a, Point<float> b, Point<float> c, Point<float> d,
              const ColourGradient& gradient)
{
    Path quad;
    quad.addQuadrilateral(a, b, c, d);
    g.setGradientFill(gradient);
    g.fillPath(quad);
}
} // namespace

pelorin::Image loadAppIcon(int size)
{
    if (size <= 0)
        return {};
    const pelorin::File folder = pelorin::File::specialFolder(pelorin::File::SpecialFolder::hostExecutableFile).getParent();
    for (const pelorin::File& candidate : {folder.getChild("icon_1024.png"), folder.getParent().getChild("resources/icon_1024.png")}) {
        if (!candidate.exists() || candidate.isFolder())
            continue;
        const pelorin::Image picture = pelorin::ImageFileFormat::loadFile(candidate, nullptr);
        // A file that exists but cannot be decoded does not end the search; the next candidate
        // still gets its turn.
        if (picture.isValid())
            return picture.rescaled(size, size, highestResamplingQuality);
    }
    return {};
}

void paintCard(pelorin::Graphics& g, Rectangle<float> box, float r)
{
    const float x = box.x, y = box.y, w = box.width, h = box.height;
    // Eight faint layers, each a pixel larger, add up to a soft shadow below the card.
    g.setColour(Colour(0x0E000000));
    // The layers overlap, so the shadow is darkest at the card and thins outwards. The last one
    // reaches 7 pixels to the sides, 3 above and 11 below, which fits a margin of 12.
    for (int i = 0; i < 8; ++i) {
        const float grow = float(i);
        g.fillRoundedRectangle({x - grow, y + 4 - grow, w + 2 * grow, h + 2 * grow}, r + grow);
    }

    Path body;
    body.addRoundedRectangle(x, y, w, h, r, r, true, true, true, true);
    g.setGradientFill(ColourGradient(Colour(0xFF252B42), {x, y}, Colour(0xFF0C0D14), {x + w, y + h}, false));
    g.fillPath(body);

    g.saveState();
    // The band and its line overshoot the card by 10 pixels at top and bottom, and this clip trims
    // them to the rounded outline. It has to be lifted again before the rim is drawn.
    g.reduceClipRegion(body);
    const float e = x + 0.62f * w;
    fillQuad(g, {e, y - 10}, {e + 70, y - 10}, {e - 60, y + h + 10}, {e - 130, y + h + 10},
             ColourGradient(Colour(0x1A5AB4FF), {e, y}, Colour(0x00C456D0), {e - 100, y + h}, false));
    g.setColour(Colour(0x16FFFFFF));
    g.drawLine(e + 35, y - 10, e - 95, y + h + 10, 1.0f);
    g.restoreState();

    g.setColour(Colour(0x2AFFFFFF));
    // Moved in by half a pixel, the one-pixel stroke lies wholly inside the box.
    g.drawRoundedRectangle({x + 0.5f, y + 0.5f, std::max(0.0f, w - 1), std::max(0.0f, h - 1)}, r, 1.0f);
}

void paintAppIcon(pelorin::Graphics& g, const pelorin::Image& icon, Rectangle<float> box)
{
    if (icon.isValid()) {
        g.drawImage(icon, box, {0, 0, icon.getWidth(), icon.getHeight()});
        return;
    }
    // A box of 156 leaves a tile of 128; boxes under 28 give a size of zero, not a negative one.
    const float sx = box.x + 14, sy = box.y + 14, sw = std::max(0.0f, box.width - 28), sh = std::max(0.0f, box.height - 28);
    g.setGradientFill(ColourGradient(Colour(0xFF262C44), {sx, sy}, Colour(0xFF0C0D14), {sx + sw, sy + sh}, false));
    g.fillRoundedRectangle({sx, sy, sw, sh}, 28.0f);

    const float L = std::max(0.0f, sw - 36), M = std::max(0.0f, sh - 60);
    const float X = sx + (sw - L) / 2, Y = sy + (sh - M) / 2;
    // The facing edges of the two shapes lean by the same 0.18 * L, which leaves a slanted gap
    // between them for the white line.
    fillQuad(g, {X, Y}, {X + 0.58f * L, Y}, {X + 0.4f * L, Y + M}, {X, Y + M},
             ColourGradient(Colour(0xFF2D8CEB), {X, Y}, Colour(0xFF3CDCE6), {X + 0.5f * L, Y + M}, false));
    fillQuad(g, {X + 0.66f * L + 6, Y + 6}, {X + L + 6, Y + 6}, {X + L + 6, Y + M + 6}, {X + 0.48f * L + 6, Y + M + 6},
             ColourGradient(Colour(0xFF965AF0), {X + 0.5f * L, Y}, Colour(0xFFF050AA), {X + L, Y + M}, false));
    g.setColour(Colour(0xFFFFFFFF));
    g.drawLine(X + 0.66f * L, Y - 10, X + 0.42f * L, Y + M + 10, 2.0f);
}

} // namespace lirvo
