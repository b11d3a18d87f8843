/*
 * Turns the drawing calls of a paint routine into fills, clips, images and glyph runs on a
 * LowLevelGraphicsContext. Shapes are built as paths that end in fillIfVisible; curved outlines
 * and dashed lines first go through strokePath, which makes a fillable shape of them. Text is laid
 * out in a GlyphLayout and handed over by drawLayout. fill_ mirrors the fill the context was last
 * given, so code that changes one must set the other. State saves and transparency layers push
 * onto the same stack of fills, so they have to be closed in the reverse of the order they were
 * opened.
 */
#include "pelorin/graphics/Graphics.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace pelorin {

namespace {

// Each thread that paints keeps one path for its shape fills, emptied before every use.
Path& scratchPath()
{
    // The reference is to this thread's one path, so a caller must be done with it before anything
    // else asks for it: the next call empties it.
    thread_local Path path;
    path.clear();
    return path;
}

// Single-line text reuses one layout per thread, so labels drawn every repaint allocate nothing once warm.
GlyphLayout& scratchLayout()
{
    // The same rule holds as for the scratch path: the glyphs last until the next call on this
    // thread.
    thread_local GlyphLayout layout;
    layout.clear();
    return layout;
}

PathStrokeType plainStroke(float thickness) { return PathStrokeType(thickness, PathStrokeType::mitred, PathStrokeType::butt); }

// How finely strokes are cut, in device pixels.
constexpr float kStrokeTolerance = 0.2f;

} // namespace

void Graphics::setColour(Colour c)
{
    // Each field is set, so no gradient, image or fill transform of an earlier fill lingers beside
    // the colour. A translucent colour carries its alpha in the colour itself, and the fill's
    // opacity starts again at 1.
    fill_.kind = FillStyle::solidKind;
    fill_.colour = c;
    fill_.gradient.reset();
    fill_.image = {};
    fill_.transform = {};
    fill_.opacity = 1.0f;
    context_.setFill(fill_);
    context_.setOpacity(1.0f);
}

void Graphics::setGradientFill(const ColourGradient& gradient)
{
    fill_.kind = FillStyle::gradientKind;
    fill_.colour = Colour(0xFF000000);
    // The gradient is copied, so the caller may change or drop its own afterwards. Fills saved on
    // the stack share this copy through the pointer, and since it is const it cannot change under
    // them.
    fill_.gradient = std::make_shared<const ColourGradient>(gradient);
    fill_.image = {};
    fill_.transform = {};
    fill_.opacity = 1.0f;
    context_.setFill(fill_);
}

void Graphics::setOpacity(float opacity)
{
    fill_.opacity = opacity;
    context_.setFill(fill_);
}

void Graphics::setImageResamplingQuality(int quality) { context_.setInterpolationQuality(quality); }

bool Graphics::reduceClipRegion(Rectangle<int> r) { return context_.clipToRectangle(r); }
bool Graphics::reduceClipRegion(const RectangleList& list) { return context_.clipToRectangleList(list); }
void Graphics::reduceClipRegion(const Path& path, const AffineTransform& t) { context_.clipToPath(path, t); }
void Graphics::setOrigin(Point<float> origin) { context_.setOrigin(origin); }
void Graphics::addTransform(const AffineTransform& t) { context_.addTransform(t); }

void Graphics::saveState()
{
    // One entry goes on savedFills_ for each state the context saves, which is what lets
    // restoreState bring back the matching fill.
    savedFills_.push_back(fill_);
    context_.saveState();
}

// Moves the last saved fill back and hands it to the context, so that both agree again. It runs
// after the context has restored its own state, so this fill is the one that stays in force. The
// early return keeps back() from being called on an empty vector.
void Graphics::popFill()
{
    if (savedFills_.empty())
        return;
    fill_ = std::move(savedFills_.back());
    savedFills_.pop_back();
    context_.setFill(fill_);
}

void Graphics::restoreState()
{
    context_.restoreState();
    popFill();
}

void Graphics::beginTransparencyLayer(float opacity)
{
    // A layer takes its entry from the same stack as saveState. Ending a layer and restoring a
    // state in the wrong order would give each the other's fill.
    savedFills_.push_back(fill_);
    context_.beginTransparencyLayer(opacity);
}

void Graphics::endTransparencyLayer()
{
    context_.endTransparencyLayer();
    popFill();
}

void Graphics::fillIfVisible(const Path& path, const AffineTransform& t)
{
    if (context_.isClipEmpty() || path.isEmpty())
        return;
    context_.fillPath(path, t);
}

void Graphics::fillRect(Rectangle<int> r) { context_.fillRect(r, false); }
void Graphics::fillRect(Rectangle<float> r) { context_.fillRect(r); }

void Graphics::fillAll(Colour c)
{
    // setColour overwrites the whole style, so all of it is kept, not just the colour, and it is
    // set in the context again once the clip is filled.
    FillStyle kept = fill_;
    setColour(c);
    context_.fillRect(context_.getClipBounds(), false);
    fill_ = std::move(kept);
    context_.setFill(fill_);
}

void Graphics::fillPath(const Path& path, const AffineTransform& t) { fillIfVisible(path, t); }

void Graphics::fillRoundedRectangle(Rectangle<float> r, float cornerSize)
{
    Path& p = scratchPath();
    p.addRoundedRectangle(r.x, r.y, r.width, r.height, cornerSize, cornerSize, true, true, true, true);
    fillIfVisible(p, {});
}

void Graphics::fillEllipse(Rectangle<float> r)
{
    Path& p = scratchPath();
    p.addEllipse(r.x, r.y, r.width, r.height);
    fillIfVisible(p, {});
}

void Graphics::drawRect(Rectangle<float> r, float lineThickness)
{
    Path& p = scratchPath();
    p.addRectangle(r.x, r.y, r.width, r.height);
    // The inner rectangle is the hole of the frame. With a width of 10 and a thickness of 2 it is
    // 6 wide and starts 2 in from the left; with a thickness of 6 its width is clamped to 0, the
    // hole vanishes and the rectangle is filled solid.
    const float w = std::max(r.width - 2 * lineThickness, 0.0f), h = std::max(r.height - 2 * lineThickness, 0.0f);
    p.addRectangle(r.x + (r.width - w) / 2, r.y + (r.height - h) / 2, w, h);
    // Even-odd winding is what leaves the hole open: both rectangles run in the same direction, so
    // under the non-zero rule they would fill as one block.
    p.setUsingNonZeroWinding(false);
    fillIfVisible(p, {});
}

void Graphics::drawLine(float x1, float y1, float x2, float y2, float lineThickness)
{
    Path& p = scratchPath();
    // The segment goes in with its thickness, as a shape to be filled, so a plain line needs no
    // stroking pass.
    p.addLineSegment({{x1, y1}, {x2, y2}}, lineThickness);
    fillIfVisible(p, {});
}

void Graphics::drawRoundedRectangle(Rectangle<float> r, float cornerSize, float lineThickness)
{
    Path p;
    p.addRoundedRectangle(r.x, r.y, r.width, r.height, cornerSize, cornerSize, true, true, true, true);
    strokePath(p, plainStroke(lineThickness));
}

void Graphics::drawEllipse(Rectangle<float> r, float lineThickness)
{
    Path p;
    p.addEllipse(r.x, r.y, r.width, r.height);
    strokePath(p, plainStroke(lineThickness));
}

void Graphics::drawDashedLine(Line<float> line, std::vector<float> dashLengths, float lineThickness)
{
    Path p;
    p.startNewSubPath(line.start);
    p.lineTo(line.end);
    PathStrokeType stroke = plainStroke(lineThickness);
    stroke.setDashes(std::move(dashLengths), 0.0f);
    strokePath(p, stroke);
}

// Fills the whole area with colour1, then gathers every second check into a single path and fills
// that with colour2, which makes the top left check colour2. The negated comparisons also turn
// away NaN sizes, before any state is saved.
void Graphics::fillCheckerBoard(Rectangle<float> area, float checkWidth, float checkHeight, Colour colour1, Colour colour2)
{
    if (!(checkWidth > 0) || !(checkHeight > 0))
        return;
    saveState();
    // The last column and row can overhang the area: a width of 25 with checks of 10 gives 3
    // columns, reaching to 30. This clip trims the overhang at the area's integer container.
    context_.clipToRectangle(area.getSmallestIntegerContainer());
    const FillStyle kept = fill_;
    setColour(colour1);
    context_.fillRect(area);
    setColour(colour2);

    // Only the checks that meet the clip are added: the others could not show, and a huge area of tiny
    // checks would otherwise build a path without bound.
    const double columns = std::ceil(double(area.width) / checkWidth), rows = std::ceil(double(area.height) / checkHeight);
    const Rectangle<int> clip = context_.getClipBounds();
    // Gives the half-open range of check indices that touch the clip along one axis, held within 0
    // and count. With origin 0, size 10, count 10 and a clip from 25 to 42 it gives 2 and 5, so
    // checks 2, 3 and 4 are drawn. Doubles are used because a count may be larger than an int can
    // hold.
    const auto firstAndEnd = [](double clipStart, double clipEnd, double origin, double size, double count) {
        const double first = std::clamp(std::floor((clipStart - origin) / size), 0.0, count);
        const double end = std::clamp(std::ceil((clipEnd - origin) / size), 0.0, count);
        return std::pair{first, end};
    };
    Path checks;
    // An infinite or NaN area gives counts that are not finite and cannot bound the loops, so no
    // checks are added then.
    if (std::isfinite(columns) && std::isfinite(rows) && !clip.isEmpty()) {
        const auto [j0, j1] = firstAndEnd(clip.x, double(clip.getRight()), area.x, checkWidth, columns);
        const auto [i0, i1] = firstAndEnd(clip.y, double(clip.getBottom()), area.y, checkHeight, rows);
        // Checks are added where row plus column is even, counted from the area's corner and not
        // from the clip, so the pattern stays put when only part is repainted. With j0 = 2, row 1
        // starts at column 3 and row 2 at column 2.
        for (double i = i0; i < i1; ++i)
            for (double j = j0 + (std::fmod(i + j0, 2.0) == 0 ? 0 : 1); j < j1; j += 2)
                checks.addRectangle(float(area.x + j * checkWidth), float(area.y + i * checkHeight), checkWidth, checkHeight);
    }
    fillIfVisible(checks, {});

    fill_ = kept;
    context_.setFill(fill_);
    restoreState();
}

void Graphics::strokePath(const Path& path, const PathStrokeType& stroke, const AffineTransform& t)
{
    // The stroker is given the full transform to the device so that the tolerance counts in device
    // pixels at any zoom. The outline stays in the path's own coordinates, which is why the fill
    // below still applies t.
    const AffineTransform combined = t.followedBy(context_.getTransform());
    const Path outline = stroke.createStrokedPath(path, combined, kStrokeTolerance);
    fillIfVisible(outline, t);
}

// Images don't take their colour from the fill, so the fill's opacity is multiplied into the
// context's for the one draw: 0.5 in each gives 0.25. At 0 or below nothing is drawn, and at 1 or
// above the context is left as it is.
void Graphics::drawImageAtFillOpacity(const Image& image, const AffineTransform& t)
{
    const float a = fill_.opacity;
    if (a >= 1) {
        context_.drawImage(image, t);
    } else if (a > 0) {
        // The context's own save is enough here, since fill_ does not change and needs no entry on
        // the stack.
        context_.saveState();
        context_.setOpacity(a * context_.getOpacity());
        context_.drawImage(image, t);
        context_.restoreState();
    }
}

void Graphics::drawImageTransformed(const Image& image, const AffineTransform& t, bool fillAlphaChannelWithCurrentBrush)
{
    if (!image.isValid())
        return;
    if (!fillAlphaChannelWithCurrentBrush) {
        drawImageAtFillOpacity(image, t);
        return;
    }
    // Here the image serves as a mask: the clip is narrowed to its alpha, and its rectangle is
    // filled with the current fill under the same transform. Without the save, the narrowed clip
    // would stay in force for later drawing.
    saveState();
    context_.clipToImageAlpha(image, t);
    Path box;
    box.addRectangle(0, 0, float(image.getWidth()), float(image.getHeight()));
    context_.fillPath(box, t);
    restoreState();
}

void Graphics::drawImageAt(const Image& image, int x, int y, bool fillAlphaChannelWithCurrentBrush)
{
    drawImageTransformed(image, AffineTransform::translation(float(x), float(y)), fillAlphaChannelWithCurrentBrush);
}

void Graphics::drawImage(const Image& image, Rectangle<float> destination, Rectangle<int> source)
{
    if (!image.isValid() || source.width <= 0 || source.height <= 0 || !(destination.width > 0) || !(destination.height > 0))
        return;
    const float sx = destination.width / float(source.width), sy = destination.height / float(source.height);
    // Maps the source corner onto the destination corner. A source at x 10, 20 wide, drawn to x
    // 100, 40 wide, gives a scale of 2 and an offset of 80, so pixel 10 lands on 100 and pixel 30
    // on 140.
    const AffineTransform t(sx, 0, destination.x - float(source.x) * sx, 0, sy, destination.y - float(source.y) * sy);
    if (source == Rectangle<int>{0, 0, image.getWidth(), image.getHeight()}) {
        drawImageAtFillOpacity(image, t);
        return;
    }
    // Only the source part may show: clip to where it lands.
    saveState();
    Path& p = scratchPath();
    p.addRectangle(destination.x, destination.y, destination.width, destination.height);
    context_.clipToPath(p, {});
    drawImageAtFillOpacity(image, t);
    restoreState();
}

void Graphics::drawImageWithin(const Image& image, Rectangle<float> destination, int placement, bool onlyReduceInSize)
{
    if (!image.isValid())
        return;
    const float iw = float(image.getWidth()), ih = float(image.getHeight());
    // The smaller ratio lets the whole image fit: 200 by 100 into a square of 100 scales by 0.5 to
    // 100 by 50, and vertical centring then moves it down by 25. An empty destination gives an
    // empty size, which drawImage turns away.
    float scale = std::min(destination.width / iw, destination.height / ih);
    if (onlyReduceInSize && scale > 1)
        scale = 1;
    const float w = scale * iw, h = scale * ih;
    float dx = 0, dy = 0;
    if (placement & Justification::centredHorizontally)
        dx = (destination.width - w) / 2;
    else if (placement & Justification::right)
        dx = destination.width - w;
    if (placement & Justification::centredVertically)
        dy = (destination.height - h) / 2;
    else if (placement & Justification::bottom)
        dy = destination.height - h;
    drawImage(image, {destination.x + dx, destination.y + dy, w, h}, {0, 0, image.getWidth(), image.getHeight()});
}

void Graphics::drawLayout(const GlyphLayout& layout)
{
    if (layout.getNumGlyphs() > 0)
        context_.drawGlyphs(layout.getGlyphs().data(), layout.getGlyphs().size(), AffineTransform::identity());
}

void Graphics::drawSingleLineText(std::string_view text, float x, float baselineY, int justification)
{
    GlyphLayout& layout = scratchLayout();
    layout.addLineOfText(context_.getFont(), text, x, baselineY);
    // The line is laid out starting at x and then moved back by its width: a width of 40 moves it
    // by -40 for right and -20 for centred. Right wins if both flags are set, the other way round
    // from drawText.
    if ((justification & (Justification::right | Justification::centredHorizontally)) != 0) {
        const float w = layout.getBoundingBox(0, -1, true).width;
        layout.moveRangeOfGlyphs(0, -1, (justification & Justification::right) != 0 ? -w : -w / 2, 0);
    }
    drawLayout(layout);
}

void Graphics::drawText(std::string_view text, Rectangle<float> area, int justification, bool useEllipsesIfTooBig)
{
    if (text.empty() || !(area.width > 0) || !(area.height > 0))
        return;
    const Font& font = context_.getFont();
    GlyphLayout& layout = scratchLayout();
    // Laid out at the origin first, because the shift for centred or right text depends on the
    // width left after cutting.
    layout.addCurtailedLineOfText(font, text, 0, 0, area.width, useEllipsesIfTooBig);
    if (layout.getNumGlyphs() == 0)
        return;
    const float bw = layout.getBoundingBox(0, -1, true).width;
    const float ascent = font.getAscent(), descent = font.getDescent();
    float dx = 0, dy = 0;
    if ((justification & Justification::centredHorizontally) != 0)
        dx = (area.width - bw) / 2;
    else if ((justification & Justification::right) != 0)
        dx = area.width - bw;
    if ((justification & Justification::centredVertically) != 0)
        dy = (area.height - (ascent + descent)) / 2;
    else if ((justification & Justification::bottom) != 0)
        dy = area.height - (ascent + descent);
    // Glyph positions lie on the baseline, so the ascent is added to the top of the line. In an
    // area 40 high, with ascent 12 and descent 4, centring gives dy = 12 and a baseline 24 below
    // the area's top.
    layout.moveRangeOfGlyphs(0, -1, area.x + dx, area.y + dy + ascent);
    drawLayout(layout);
}

void Graphics::drawMultiLineText(std::string_view text, float x, float baselineY, float maximumLineWidth, int justification,
                                 float leading)
{
    GlyphLayout layout;
    // The layout does the justifying itself, so the glyphs are drawn where it puts them, with no
    // move afterwards.
    layout.addJustifiedText(context_.getFont(), text, x, baselineY, maximumLineWidth, justification, leading);
    drawLayout(layout);
}

void Graphics::drawFittedText(std::string_view text, Rectangle<int> area, int justification, int maximumNumberOfLines,
                              float minimumHorizontalScale)
{
    if (text.empty() || area.width < 1 || area.height < 1)
        return;
    GlyphLayout layout;
    layout.addFittedText(context_.getFont(), text, float(area.x), float(area.y), float(area.width), float(area.height),
                         justification, maximumNumberOfLines, minimumHorizontalScale > 0 ? minimumHorizontalScale : 0.7f);
    drawLayout(layout);
}

} // namespace pelorin
