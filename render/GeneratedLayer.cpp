#include "render/GeneratedLayer.h"

#include "model/catalogue/EffectCatalogue.h"
#include "model/records/Rounding.h"
#include "pelorin/graphics/PathStrokeType.h"
#include "render/Blur.h"
#include "render/EffectValues.h"
#include "render/GraphicsEffects.h"
#include "render/ShapeOutline.h"
#include "renderlist/TextLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace lirvo {

namespace {

// Keeps a fraction of exactly n · f from dropping a character to the float error of the product.
constexpr double kRevealEpsilon = 1e-9;
// A title's box reaches 0.3 font heights past the block's sides and half that above and below.
constexpr float kBoxPadding = 0.3f;
constexpr float kBoxCorner = 0.1f;

// Outlines are flattened finer than the drawing context's 0.2 pixels: a chord that far inside a curve
// shows as a fifth of a pixel's coverage missing along every round edge.
constexpr float kStrokeTolerance = 0.05f;

// Strokes the path with round joins and plain ends, centred on its edges.
void strokeRoundJoined(pelorin::Graphics& g, const pelorin::Path& path, float thickness,
                       const pelorin::AffineTransform& t = {})
{
    const pelorin::PathStrokeType stroke(thickness, pelorin::PathStrokeType::curved, pelorin::PathStrokeType::butt);
    g.fillPath(stroke.createStrokedPath(path, t, kStrokeTolerance));
}

float finiteScale(double scale) { return std::isfinite(scale) ? float(std::clamp(scale, 0.0, kMaxClipLength)) : 0.0f; }

// The shadow's blur half-width for `radius`: radius · 0.58, at least 1; 0 for no blur. Wider than the
// picture, every window holds each pixel of a line many times over; the bound keeps the sums in 32 bits.
int shadowHalfWidth(double radius, int width, int height)
{
    if (!(radius >= 0.5))
        return 0;
    const double limit = double(std::max(width, height)) + 1.0;
    return std::max(1, int(roundToInt64(std::min(radius * 0.58, limit))));
}

// The title's shadow: its glyphs (and outline) moved, blurred and drawn under the rest. It is drawn into a
// picture that covers only what the blur can reach, as blurring the whole layer would give the same pixels:
// where that picture's edge is not the layer's, the blur reads only zeros there.
void drawShadow(pelorin::Graphics& g, const ClipText& t, const pelorin::Path& glyphs, double scale, float outline,
                int width, int height)
{
    const double theta = clipLength(t.shadowAngle) * std::numbers::pi / 180.0;
    const double d = clipLength(clipLength(t.shadowDistance) * scale);
    const float dx = float(-std::cos(theta) * d), dy = float(std::sin(theta) * d);
    const int W = std::max(width, 1), H = std::max(height, 1);
    if (glyphs.isEmpty())
        return;
    const double blur = clipLength(scale * clipLength(t.shadowBlur));
    const int r = shadowHalfWidth(blur, W, H);

    const pelorin::Rectangle<float> ink = glyphs.getBounds();
    const double grow = double(outline) + 2.0 + 3.0 * r + 1.0; // the stroke's half, antialiasing, the blur
    const auto edge = [](double v, int limit) { return v > 0 ? int(std::min(std::floor(v), double(limit))) : 0; };
    const int x0 = edge(double(ink.x) + dx - grow, W), x1 = edge(double(ink.getRight()) + dx + grow + 1, W);
    const int y0 = edge(double(ink.y) + dy - grow, H), y1 = edge(double(ink.getBottom()) + dy + grow + 1, H);
    // Blurs skip lines of fewer than two pixels, so such a side keeps the layer's own length.
    const int left = W < 2 ? 0 : x0, right = W < 2 ? W : x1, top = H < 2 ? 0 : y0, bottom = H < 2 ? H : y1;
    if (right <= left || bottom <= top)
        return;
    pelorin::Image shade(pelorin::Image::ARGB, right - left, bottom - top);
    if (!shade.isValid())
        return;
    {
        pelorin::Graphics sg(shade);
        const auto moved = pelorin::AffineTransform::translation(dx - float(left), dy - float(top));
        sg.setColour(pelorin::Colour(t.shadowColour));
        sg.fillPath(glyphs, moved);
        if (outline > 0)
            strokeRoundJoined(sg, glyphs, 2 * outline, moved);
    }
    blurImage(shade, blur);
    g.drawImageAt(shade, left, top);
}

void drawText(pelorin::Graphics& g, const Clip& clip, int width, int height, double scale, std::int64_t frame)
{
    const ClipText& t = clip.text;
    const float sf = finiteScale(scale);
    const double s64 = double(sf);
    const float cx = float(width) * 0.5f, cy = float(height) * 0.5f;
    const TypewriterState tw = typewriterAt(clip, frame);
    const TextLayout L = layoutText(t, sf, cx, cy, tw.maxChars, tw.cursor);

    if (t.bg) {
        const float s = float(std::max(clipLength(clipLength(t.size) * s64), 1.0));
        const float padX = kBoxPadding * s, padY = 0.5f * padX;
        g.setColour(pelorin::Colour(t.bgColour));
        g.fillRoundedRectangle({L.block.x - padX, L.block.y - padY, L.block.width + 2 * padX, L.block.height + 2 * padY},
                               kBoxCorner * s);
    }
    const float ow = float(clipLength(clipLength(t.stroke) * s64));
    // Any width that does not vanish in single precision draws an outline.
    const bool outlined = ow > std::numeric_limits<float>::denorm_min();

    if (t.shadow)
        drawShadow(g, t, L.path, s64, outlined ? ow : 0.0f, width, height);
    if (outlined) {
        g.setColour(pelorin::Colour(t.strokeColour));
        strokeRoundJoined(g, L.path, 2 * ow);
    }
    g.setColour(pelorin::Colour(t.colour));
    g.fillPath(L.path);
}

void drawShape(pelorin::Graphics& g, const Clip& clip, int width, int height, double scale)
{
    const ClipShape& s = clip.shape;
    const float sf = finiteScale(scale);
    const float sw = float(double(sf) * clipLength(s.w)), sh = float(double(sf) * clipLength(s.h));
    const float x = float(width) * 0.5f - sw / 2, y = float(height) * 0.5f - sh / 2;
    pelorin::Path path;
    switch (s.type) {
    case ShapeType::rectangle:
        path.addRectangle(x, y, sw, sh);
        break;
    case ShapeType::roundedRectangle: {
        const float c = std::min(0.5f * std::min(sw, sh), float(clipLength(s.corner) * double(sf)));
        path.addRoundedRectangle(x, y, sw, sh, c, c, true, true, true, true);
        break;
    }
    case ShapeType::ellipse:
        path.addEllipse(x, y, sw, sh);
        break;
    default:
        break;
    }
    if (s.filled) {
        g.setColour(pelorin::Colour(s.fill));
        g.fillPath(path);
    }
    const double stroke = clipLength(s.stroke);
    if (stroke > 0) {
        g.setColour(pelorin::Colour(s.strokeColour));
        const float thickness = float(clipLength(stroke * double(sf)));
        pelorin::Path ring;
        if (convexOutlineRing(path, thickness, ring))
            g.fillPath(ring);
        else
            strokeRoundJoined(g, path, thickness);
    }
}

} // namespace

TypewriterState typewriterAt(const Clip& clip, std::int64_t clipFrame)
{
    const Effect* e = clip.findEffect(EffectType::typewriter);
    if (e == nullptr || !e->on)
        return {};
    std::string_view text = clip.text.text;
    const double n = double(countCodePoints(text) - std::int64_t(std::count(text.begin(), text.end(), '\n')));
    const double p = finiteParamAt(*e, 0, clipFrame);
    const double f = p > 100.0 ? 1.0 : std::max(p, 0.0) / 100.0;
    TypewriterState out;
    out.maxChars = int(std::floor(n * f + kRevealEpsilon));
    const bool cursorOn = e->params.size() > 1 && e->params[1].value >= 0.5;
    out.cursor = cursorOn && (f < 1.0 || (clipFrame / kTypewriterBlinkFrames) % 2 == 0);
    return out;
}

void drawGeneratedLayer(pelorin::Graphics& g, const Clip& clip, int width, int height, double scale,
                        std::int64_t clipFrame)
{
    if (clip.kind == ClipKind::text)
        drawText(g, clip, width, height, scale, clipFrame);
    else if (clip.kind == ClipKind::shape)
        drawShape(g, clip, width, height, scale);
}

pelorin::Image renderGeneratedLayer(const Clip& clip, int width, int height, double scale, std::int64_t clipFrame)
{
    pelorin::Image picture(pelorin::Image::ARGB, std::max(width, 1), std::max(height, 1));
    if (!picture.isValid())
        return {};
    {
        pelorin::Graphics g(picture);
        drawGeneratedLayer(g, clip, width, height, scale, clipFrame);
    }
    applyGraphicsEffects(picture, clip, clipFrame, scale);
    return picture;
}

} // namespace lirvo
