#pragma once

#include "pelorin/graphics/AffineTransform.h"
#include "pelorin/graphics/FillStyle.h"
#include "pelorin/graphics/Font.h"
#include "pelorin/graphics/Image.h"
#include "pelorin/graphics/Line.h"
#include "pelorin/graphics/Path.h"
#include "pelorin/graphics/Point.h"
#include "pelorin/graphics/Rectangle.h"
#include "pelorin/graphics/RectangleList.h"

#include <cstddef>

namespace pelorin {

struct PlacedGlyph;

// The renderer interface that Graphics draws through. A context keeps a stack of states, each with the
// user-to-device transform, the clip, the fill, the context opacity and the image interpolation
// quality; the context opacity multiplies the fill's own in every drawing operation.
class LowLevelGraphicsContext {
public:
    virtual ~LowLevelGraphicsContext() = default;
    virtual bool isVectorDevice() const { return false; }
    // Kept for the layout of the interface; nothing depends on the answer.
    virtual bool reservedQuery() const { return false; }
    virtual float getPhysicalPixelScaleFactor() const = 0;
    // Adds the translation through addTransform.
    virtual void setOrigin(Point<float> origin) = 0;
    // The current transform becomes t followed by the previous one.
    virtual void addTransform(const AffineTransform& t) = 0;
    virtual const AffineTransform& getTransform() const = 0;
    // The clip calls answer whether anything is left of the clip.
    virtual bool clipToRectangle(Rectangle<int> r) = 0;
    virtual bool clipToRectangleList(const RectangleList& list) = 0;
    virtual void excludeClipRectangle(Rectangle<int> r) = 0;
    virtual void clipToPath(const Path& path, const AffineTransform& t) = 0;
    virtual void clipToImageAlpha(const Image& image, const AffineTransform& t) = 0;
    virtual bool clipRegionIntersects(Rectangle<int> r) = 0;
    // In user coordinates.
    virtual Rectangle<int> getClipBounds() const = 0;
    virtual bool isClipEmpty() const = 0;
    virtual void saveState() = 0;
    // Does nothing when only the first state is left; ends a transparency layer begun in the state left.
    virtual void restoreState() = 0;
    virtual void beginTransparencyLayer(float opacity) = 0;
    virtual void endTransparencyLayer() = 0;
    virtual void setFill(const FillStyle& fill) = 0;
    virtual void setOpacity(float opacity) = 0;
    virtual float getOpacity() const = 0;
    virtual void setInterpolationQuality(int quality) = 0;
    // The font text calls lay out with; saved and restored with the rest of the state.
    virtual void setFont(const Font& font) = 0;
    virtual const Font& getFont() const = 0;
    virtual void fillRect(Rectangle<float> r) = 0;
    virtual void fillRect(Rectangle<int> r, bool replaceExistingContents) = 0;
    virtual void fillRectList(const RectangleList& list) = 0;
    // With the path's own winding rule, mapped by t and then the current transform.
    virtual void fillPath(const Path& path, const AffineTransform& t) = 0;
    virtual void drawImage(const Image& image, const AffineTransform& t) = 0;
    virtual void drawLine(Line<float> line) = 0;
    // Positioned glyphs in the current fill, mapped by t and then the current transform.
    virtual void drawGlyphs(const PlacedGlyph* glyphs, std::size_t count, const AffineTransform& t) = 0;
};

} // namespace pelorin
