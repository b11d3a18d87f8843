#pragma once

#include "pelorin/graphics/AffineTransform.h"
#include "pelorin/graphics/Colour.h"
#include "pelorin/graphics/ColourGradient.h"
#include "pelorin/graphics/FillStyle.h"
#include "pelorin/graphics/Font.h"
#include "pelorin/graphics/GlyphLayout.h"
#include "pelorin/graphics/Image.h"
#include "pelorin/graphics/Justification.h"
#include "pelorin/graphics/LowLevelGraphicsContext.h"
#include "pelorin/graphics/Path.h"
#include "pelorin/graphics/PathStrokeType.h"
#include "pelorin/graphics/Rectangle.h"
#include "pelorin/graphics/RectangleList.h"

#include <memory>
#include <string_view>
#include <vector>

namespace pelorin {

// What every paint routine draws with: a thin front end that turns shapes into paths and strokes and
// hands them to a renderer context. It keeps only the current fill and the fills it saved; clip,
// transform and opacity live in the context. Shape fills reuse one scratch path per thread, so any
// thread may draw into its own context.
class Graphics {
public:
    explicit Graphics(LowLevelGraphicsContext& context) : context_(context) {}
    // Draws into the image through a software renderer that this Graphics owns; defined by the software
    // renderer's library, which a program drawing into images links.
    explicit Graphics(const Image& image);
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;

    LowLevelGraphicsContext& getInternalContext() const { return context_; }

    // Also sets the context opacity back to 1.
    void setColour(Colour c);
    void setGradientFill(const ColourGradient& gradient);
    // The fill's own opacity; the context's is left alone.
    void setOpacity(float opacity);
    void setImageResamplingQuality(int quality);
    const FillStyle& getCurrentFill() const { return fill_; }

    bool reduceClipRegion(Rectangle<int> r);
    bool reduceClipRegion(const RectangleList& list);
    void reduceClipRegion(const Path& path, const AffineTransform& t = {});
    void setOrigin(Point<float> origin);
    void addTransform(const AffineTransform& t);
    void saveState();
    // Without a matching save the context still restores and the fill is kept.
    void restoreState();
    void beginTransparencyLayer(float opacity);
    void endTransparencyLayer();

    void fillRect(Rectangle<int> r);
    void fillRect(Rectangle<float> r);
    // Fills the clip with `c`, then restores the fill; the context opacity is left at 1.
    void fillAll(Colour c);
    void fillPath(const Path& path, const AffineTransform& t = {});
    void fillRoundedRectangle(Rectangle<float> r, float cornerSize);
    void fillEllipse(Rectangle<float> r);
    void drawRect(Rectangle<float> r, float lineThickness = 1.0f);
    void drawLine(float x1, float y1, float x2, float y2, float lineThickness = 1.0f);
    void drawRoundedRectangle(Rectangle<float> r, float cornerSize, float lineThickness);
    void drawEllipse(Rectangle<float> r, float lineThickness);
    void drawDashedLine(Line<float> line, std::vector<float> dashLengths, float lineThickness = 1.0f);
    void fillCheckerBoard(Rectangle<float> area, float checkWidth, float checkHeight, Colour colour1, Colour colour2);
    void strokePath(const Path& path, const PathStrokeType& stroke, const AffineTransform& t = {});

    void drawImageAt(const Image& image, int x, int y, bool fillAlphaChannelWithCurrentBrush = false);
    void drawImageTransformed(const Image& image, const AffineTransform& t, bool fillAlphaChannelWithCurrentBrush = false);
    // The source part of the image scaled onto the destination.
    void drawImage(const Image& image, Rectangle<float> destination, Rectangle<int> source);
    // The whole image scaled to fit, placed by Justification flags; centring wins over right and bottom.
    void drawImageWithin(const Image& image, Rectangle<float> destination, int placement, bool onlyReduceInSize);

    // Text is laid out in the context's current font and drawn in the current fill.
    void setFont(const Font& font) { context_.setFont(font); }
    const Font& getCurrentFont() const { return context_.getFont(); }
    // One line on a baseline; right (2) or centred (4) justification moves it back from x.
    void drawSingleLineText(std::string_view text, float x, float baselineY, int justification = Justification::left);
    // One line placed in the area by the justification flags, cut to its width.
    void drawText(std::string_view text, Rectangle<float> area, int justification, bool useEllipsesIfTooBig = true);
    void drawMultiLineText(std::string_view text, float x, float baselineY, float maximumLineWidth,
                           int justification = Justification::left, float leading = 0.0f);
    // Lines wrapped and squeezed down to minimumHorizontalScale (0.7 when not positive) to fit the area.
    void drawFittedText(std::string_view text, Rectangle<int> area, int justification, int maximumNumberOfLines,
                        float minimumHorizontalScale = 0.0f);

private:
    // The two skips of every path fill: an empty clip and a path with nothing to draw.
    void fillIfVisible(const Path& path, const AffineTransform& t);
    void drawImageAtFillOpacity(const Image& image, const AffineTransform& t);
    void popFill();
    void drawLayout(const GlyphLayout& layout);

    std::unique_ptr<LowLevelGraphicsContext> ownedContext_;
    LowLevelGraphicsContext& context_;
    FillStyle fill_;
    std::vector<FillStyle> savedFills_;
};

} // namespace pelorin
