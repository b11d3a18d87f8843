#pragma once

// A context that logs every fill it is asked for: the outline in device pixels and the solid colour, so
// that a drawing can be compared with the same drawing written out by hand, or replayed elsewhere. Clips and the
// transform are kept by a software renderer underneath, which also paints, so pixels can be read too.

#include "pelorin/core/Utf8.h"
#include "pelorin/graphics/GlyphLayout.h"
#include "pelorin/graphics/Graphics.h"
#include "pelorin/rasteriser/SoftwareRenderer.h"

#include <cmath>
#include <string>
#include <vector>

namespace pelorin::testing {

struct RecordedFill {
    std::string kind; // "fill" or "text"
    Path outline;     // device space
    std::uint32_t argb = 0;
    float fontHeight = 0;
    std::size_t glyphs = 0;
    std::string text; // the characters the glyphs show, as UTF-8
    // Of a text, in device space: from the first glyph's start to the last one's advance, a font height
    // above the baseline to a quarter of one below it.
    Rectangle<float> glyphBox;
};

class RecordingContext final : public LowLevelGraphicsContext {
public:
    explicit RecordingContext(const Image& target, float physicalScale = 1.0f)
        : inner_(target, {0, 0}, physicalScale), scale_(physicalScale)
    {
    }

    std::vector<RecordedFill> log;
    int saves = 0, restores = 0, pathClips = 0;

    float getPhysicalPixelScaleFactor() const override { return scale_; }
    void setOrigin(Point<float> o) override { inner_.setOrigin(o); }
    void addTransform(const AffineTransform& t) override { inner_.addTransform(t); }
    const AffineTransform& getTransform() const override { return inner_.getTransform(); }
    bool clipToRectangle(Rectangle<int> r) override { return inner_.clipToRectangle(r); }
    bool clipToRectangleList(const RectangleList& l) override { return inner_.clipToRectangleList(l); }
    void excludeClipRectangle(Rectangle<int> r) override { inner_.excludeClipRectangle(r); }
    void clipToPath(const Path& p, const AffineTransform& t) override
    {
        ++pathClips;
        inner_.clipToPath(p, t);
    }
    void clipToImageAlpha(const Image& i, const AffineTransform& t) override { inner_.clipToImageAlpha(i, t); }
    bool clipRegionIntersects(Rectangle<int> r) override { return inner_.clipRegionIntersects(r); }
    Rectangle<int> getClipBounds() const override { return inner_.getClipBounds(); }
    bool isClipEmpty() const override { return inner_.isClipEmpty(); }
    void saveState() override
    {
        ++saves;
        inner_.saveState();
    }
    void restoreState() override
    {
        ++restores;
        inner_.restoreState();
    }
    void beginTransparencyLayer(float opacity) override { inner_.beginTransparencyLayer(opacity); }
    void endTransparencyLayer() override { inner_.endTransparencyLayer(); }
    void setFill(const FillStyle& f) override
    {
        fill_ = f;
        inner_.setFill(f);
    }
    void setOpacity(float o) override { inner_.setOpacity(o); }
    float getOpacity() const override { return inner_.getOpacity(); }
    void setInterpolationQuality(int q) override { inner_.setInterpolationQuality(q); }
    void setFont(const Font& f) override { inner_.setFont(f); }
    const Font& getFont() const override { return inner_.getFont(); }
    void fillRect(Rectangle<float> r) override
    {
        Path p;
        p.addRectangle(r.x, r.y, r.width, r.height);
        note(p, {});
        inner_.fillRect(r);
    }
    void fillRect(Rectangle<int> r, bool replace) override
    {
        Path p;
        p.addRectangle(float(r.x), float(r.y), float(r.width), float(r.height));
        note(p, {});
        inner_.fillRect(r, replace);
    }
    void fillRectList(const RectangleList& list) override
    {
        for (const auto& r : list) {
            Path p;
            p.addRectangle(float(r.x), float(r.y), float(r.width), float(r.height));
            note(p, {});
        }
        inner_.fillRectList(list);
    }
    void fillPath(const Path& p, const AffineTransform& t) override
    {
        note(p, t);
        inner_.fillPath(p, t);
    }
    void drawImage(const Image& i, const AffineTransform& t) override { inner_.drawImage(i, t); }
    void drawLine(Line<float> l) override { inner_.drawLine(l); }
    void drawGlyphs(const PlacedGlyph* glyphs, std::size_t count, const AffineTransform& t) override
    {
        RecordedFill r;
        r.kind = "text";
        r.argb = fill_.colour.getARGB();
        r.fontHeight = getFont().getHeight();
        r.glyphs = count;
        const AffineTransform toDevice = t.followedBy(inner_.getTransform());
        for (std::size_t i = 0; i < count; ++i) {
            appendCodePoint(r.text, glyphs[i].character);
            const PlacedGlyph& glyph = glyphs[i];
            const float h = glyph.font.getHeight();
            Path advance;
            advance.addRectangle(glyph.x, glyph.y - h, glyph.width, 1.25f * h);
            advance.applyTransform(toDevice);
            r.glyphBox = i == 0 ? advance.getBounds() : r.glyphBox.getUnion(advance.getBounds());
        }
        log.push_back(std::move(r));
        inner_.drawGlyphs(glyphs, count, t);
    }

private:
    void note(const Path& p, const AffineTransform& t)
    {
        RecordedFill r;
        r.kind = "fill";
        r.outline.addPath(p, t.followedBy(inner_.getTransform())); // the transform holds the physical scale
        r.outline.setUsingNonZeroWinding(p.isUsingNonZeroWinding());
        r.argb = fill_.colour.getARGB();
        log.push_back(std::move(r));
    }

    SoftwareRenderer inner_;
    float scale_;
    FillStyle fill_;
};

// Runs the drawing on a fresh recording context over a small image.
template <typename Draw>
std::vector<RecordedFill> record(Draw&& draw, int width = 320, int height = 200)
{
    Image image(Image::ARGB, width, height);
    RecordingContext context(image);
    Graphics g(context);
    draw(g);
    return context.log;
}

} // namespace pelorin::testing
