#pragma once

#include "pelorin/graphics/Image.h"
#include "pelorin/graphics/LowLevelGraphicsContext.h"
#include "pelorin/rasteriser/CachedGlyph.h"
#include "pelorin/rasteriser/ClipRegion.h"
#include "pelorin/rasteriser/EdgeRasteriser.h"
#include "pelorin/rasteriser/FillSource.h"
#include "pelorin/rasteriser/SpanRouting.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pelorin {

// The CPU context that paints every window and image: exact-area anti-aliasing, 8-bit compositing of
// premultiplied pixels with exact rounding, a copy-on-write clip per saved state and transparency layers.
// Its state and clip arrays come from a small per-thread pool, so a warm renderer allocates nothing.
class SoftwareRenderer final : public LowLevelGraphicsContext {
public:
    // The first state maps user to device as scale × user + origin; the clip is the whole image.
    SoftwareRenderer(const Image& target, Point<int> origin, float physicalPixelScale);
    ~SoftwareRenderer() override;
    SoftwareRenderer(const SoftwareRenderer&) = delete;
    SoftwareRenderer& operator=(const SoftwareRenderer&) = delete;

    float getPhysicalPixelScaleFactor() const override { return scale_; }
    void setOrigin(Point<float> origin) override;
    void addTransform(const AffineTransform& t) override;
    const AffineTransform& getTransform() const override { return states_.back().transform; }
    bool clipToRectangle(Rectangle<int> r) override;
    bool clipToRectangleList(const RectangleList& list) override;
    void excludeClipRectangle(Rectangle<int> r) override;
    void clipToPath(const Path& path, const AffineTransform& t) override;
    void clipToImageAlpha(const Image& image, const AffineTransform& t) override;
    bool clipRegionIntersects(Rectangle<int> r) override;
    Rectangle<int> getClipBounds() const override;
    bool isClipEmpty() const override { return currentClip().isEmpty(); }
    void saveState() override;
    void restoreState() override;
    void beginTransparencyLayer(float opacity) override;
    void endTransparencyLayer() override;
    void setFill(const FillStyle& fill) override { states_.back().fill = fill; }
    void setOpacity(float opacity) override { states_.back().opacity = opacity; }
    float getOpacity() const override { return states_.back().opacity; }
    void setInterpolationQuality(int quality) override { states_.back().interpolationQuality = quality; }
    void setFont(const Font& font) override;
    const Font& getFont() const override;
    void fillRect(Rectangle<float> r) override;
    void fillRect(Rectangle<int> r, bool replaceExistingContents) override;
    void fillRectList(const RectangleList& list) override;
    void fillPath(const Path& path, const AffineTransform& t) override;
    void drawImage(const Image& image, const AffineTransform& t) override;
    void drawLine(Line<float> line) override;
    // Text at up to 200 device pixels under an unrotated, uniform scale comes from the process-wide glyph
    // cache; everything else is filled as outlines.
    void drawGlyphs(const PlacedGlyph* glyphs, std::size_t count, const AffineTransform& t) override;

    // What tests look at: the clip in device pixels and how many clip pool entries are in use.
    const ClipRegion& currentClip() const { return clips_[std::size_t(states_.back().clipIndex)]; }
    std::uint64_t getClipsInUse() const { return clipsInUse_; }

    struct State {
        AffineTransform transform;
        std::uint64_t clipIndex = 0;
        FillStyle fill;
        float opacity = 1.0f;
        std::int32_t interpolationQuality = 1;
        // Until a font is set the default one is used; looking it up waits for the first text call.
        Font font{std::shared_ptr<Typeface>(), 15.0f, Font::plain};
        bool hasFont = false;
    };
    // A box in device pixels: left, top, right, bottom.
    struct DeviceBox {
        float x0, y0, x1, y1;
    };
    struct Layer {
        Image image;
        Point<int> origin;
        float opacity = 1.0f;
        std::uint64_t clipIndex = 0;
        // The number of states right after the layer's own save.
        std::uint64_t stateDepth = 0;
        // Device pixels anything may have been written to; the rest is still transparent, which OVER
        // leaves the layer below unchanged by, so only this part is composited.
        Rectangle<int> drawn;
    };

private:
    ClipRegion& makeClipUnique();
    void popState();
    TargetView currentTarget() const;
    bool skipsFill() const;
    FillSource prepareFill() const;
    void fillEdgeTable(EdgeRasteriser& rasteriser, bool nonZeroWinding, const FillSource& fill, bool replace);
    void fillIntegerRect(Rectangle<int> r, const FillSource& fill, bool replace);
    bool fillAlignedRect(Rectangle<float> r, const AffineTransform& m, const FillSource& fill, bool replace);
    bool fillAlignedBox(DeviceBox box, const FillSource& fill, bool replace);
    // A path of one axis-aligned rectangle, or of an even-odd rectangle outline, filled by exact areas
    // without the edge table; false when the path is some other shape and nothing was drawn.
    bool fillAlignedPath(const Path& path, const AffineTransform& m, const FillSource& fill);
    // The pixels inside `outer` and outside `inner`, which it holds.
    bool fillAlignedFrame(DeviceBox outer, DeviceBox inner, const FillSource& fill);
    void fillRectThroughRasteriser(Rectangle<float> r, const AffineTransform& m, const FillSource& fill, bool replace);
    void blitImage(const Image& image, int x, int y);
    void markDrawn(Rectangle<int> r);
    // The glyph's box placed with its origin at device (originX, originY); `clipBounds` is the current clip's.
    void blendGlyph(const CachedGlyph& glyph, int originX, int originY, int gammaIndex, const FillSource& fill, const TargetView& target,
                    const Rectangle<int>& clipBounds);

    std::vector<State> states_;
    std::vector<ClipRegion> clips_;
    std::uint64_t clipsInUse_ = 0;
    std::vector<Layer> layers_;
    float scale_;
};

} // namespace pelorin
