#pragma once

#include "pelorin/graphics/Image.h"
#include "pelorin/graphics/LowLevelGraphicsContext.h"

#include <memory>
#include <vector>

namespace pelorin {

// A CPU context drawing into an image: anti-aliased path fills with either winding rule, solid and
// gradient fills, clips by rectangles, rectangle lists, paths and image alpha, transparency layers and
// image drawing with nearest or bilinear sampling, all composited source-over on premultiplied pixels.
class SoftwareRenderer final : public LowLevelGraphicsContext {
public:
    // The first state: the translation by `origin`, the image's bounds as clip, opaque black, opacity 1
    // and interpolation quality 1.
    SoftwareRenderer(const Image& target, Point<int> origin, float physicalPixelScale);
    ~SoftwareRenderer() override;

    float getPhysicalPixelScaleFactor() const override { return scale_; }
    void setOrigin(Point<float> origin) override;
    void addTransform(const AffineTransform& t) override;
    const AffineTransform& getTransform() const override { return state().transform; }
    bool clipToRectangle(Rectangle<int> r) override;
    bool clipToRectangleList(const RectangleList& list) override;
    void excludeClipRectangle(Rectangle<int> r) override;
    void clipToPath(const Path& path, const AffineTransform& t) override;
    void clipToImageAlpha(const Image& image, const AffineTransform& t) override;
    bool clipRegionIntersects(Rectangle<int> r) override;
    Rectangle<int> getClipBounds() const override;
    bool isClipEmpty() const override { return state().clip.isEmpty(); }
    void saveState() override;
    void restoreState() override;
    void beginTransparencyLayer(float opacity) override;
    void endTransparencyLayer() override;
    void setFill(const FillStyle& fill) override { state().fill = fill; }
    void setOpacity(float opacity) override { state().opacity = opacity; }
    float getOpacity() const override { return state().opacity; }
    void setInterpolationQuality(int quality) override { state().quality = quality; }
    void fillRect(Rectangle<float> r) override;
    void fillRect(Rectangle<int> r, bool replaceExistingContents) override;
    void fillRectList(const RectangleList& list) override;
    void fillPath(const Path& path, const AffineTransform& t) override;
    void drawImage(const Image& image, const AffineTransform& t) override;
    void drawLine(Line<float> line) override;

    // Coverage bytes over an area of device pixels; pixels outside it are not covered.
    struct Mask {
        Rectangle<int> area;
        std::vector<std::uint8_t> alpha;
        std::uint8_t at(int x, int y) const
        {
            if (!area.contains({x, y}))
                return 0;
            return alpha[std::size_t(y - area.y) * std::size_t(area.width) + std::size_t(x - area.x)];
        }
    };

private:
    struct State {
        AffineTransform transform;
        // The clip's box in device pixels; with a mask, the mask weights the pixels inside it.
        Rectangle<int> clip;
        std::shared_ptr<const Mask> mask;
        FillStyle fill;
        float opacity = 1.0f;
        int quality = 1;
        // Device pixel (x, y) lives at (x - targetOffset) in the target.
        Image target;
        Point<int> targetOffset;
        bool beginsLayer = false;
        float layerOpacity = 1.0f;
    };

    State& state() { return stack_.back(); }
    const State& state() const { return stack_.back(); }
    void intersectClip(const Path& devicePath, bool exclude);
    void paintCoverage(Rectangle<int> area, const std::vector<float>& coverage, bool replace);

    float scale_;
    std::vector<State> stack_;
    std::vector<float> coverage_; // reused between fills
};

} // namespace pelorin
