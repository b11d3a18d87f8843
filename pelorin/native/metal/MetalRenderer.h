#pragma once

#include "pelorin/graphics/AffineTransform.h"
#include "pelorin/graphics/Font.h"
#include "pelorin/graphics/Image.h"
#include "pelorin/graphics/LowLevelGraphicsContext.h"

namespace pelorin::metal {

// A GPU texture the renderer would draw into; this system has none, so every texture is empty.
struct Texture {
    int width = 0;
    int height = 0;
    bool isEmpty() const { return width == 0 || height == 0; }
    static Texture fromImage(const Image&) { return {}; }
};

// A drawing context on a texture. Without a GPU layer it takes every call, reports an empty clip and
// changes no pixel; it keeps only the transform and the font it is given.
class MetalRenderer final : public LowLevelGraphicsContext {
public:
    explicit MetalRenderer(const Texture&) {}

    float getPhysicalPixelScaleFactor() const override { return 1.0f; }
    void setOrigin(Point<float>) override {}
    void addTransform(const AffineTransform&) override {}
    const AffineTransform& getTransform() const override { return transform_; }
    bool clipToRectangle(Rectangle<int>) override { return false; }
    bool clipToRectangleList(const RectangleList&) override { return false; }
    void excludeClipRectangle(Rectangle<int>) override {}
    void clipToPath(const Path&, const AffineTransform&) override {}
    void clipToImageAlpha(const Image&, const AffineTransform&) override {}
    bool clipRegionIntersects(Rectangle<int>) override { return false; }
    Rectangle<int> getClipBounds() const override { return {0, 0, 0, 0}; }
    bool isClipEmpty() const override { return true; }
    void saveState() override {}
    void restoreState() override {}
    void beginTransparencyLayer(float) override {}
    void endTransparencyLayer() override {}
    void setFill(const FillStyle&) override {}
    void setOpacity(float) override {}
    float getOpacity() const override { return 1.0f; }
    void setInterpolationQuality(int) override {}
    void setFont(const Font& font) override { font_ = font; }
    const Font& getFont() const override { return font_; }
    void fillRect(Rectangle<float>) override {}
    void fillRect(Rectangle<int>, bool) override {}
    void fillRectList(const RectangleList&) override {}
    void fillPath(const Path&, const AffineTransform&) override {}
    void drawImage(const Image&, const AffineTransform&) override {}
    void drawLine(Line<float>) override {}
    void drawGlyphs(const PlacedGlyph*, std::size_t, const AffineTransform&) override {}

private:
    AffineTransform transform_;
    Font font_ {15.0f, Font::plain};
};

} // namespace pelorin::metal
