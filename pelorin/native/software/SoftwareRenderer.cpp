/*
 * Draws paths and images into pixel memory on the CPU, governed by a stack of drawing states.
 * Paths become per-pixel coverage in rasterise, and paintCoverage then weights the fill colour by
 * that coverage, the clip mask and the opacity before blending it into the current target. Clips
 * and drawing areas are held in device pixels, and a state's targetOffset turns them into
 * positions in its target, which may be a layer smaller than the original image. Drawing always
 * uses the top state, so saves and restores must pair up; restoring a state that began a layer
 * composites that layer into the state beneath.
 */
#include "pelorin/native/software/SoftwareRenderer.h"

#include "pelorin/graphics/Graphics.h"
#include "pelorin/graphics/PathFlattening.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace pelorin {

namespace {

// Sub-scanlines per pixel row; coverage across a row is exact.
constexpr int kSubRows = 16;
// How finely paths are cut before filling, in device pixels.
constexpr float kFillTolerance = 0.1f;
// Entries of a gradient's colour table.
constexpr int kGradientEntries = 256;

// The renderer's opacity: NaN counts as 0 and values are kept within 0..1, so no pixel can wrap.
float clampedOpacity(float v) { return v > 0 ? std::min(v, 1.0f) : 0.0f; }

// One non-horizontal side of a flattened path. The half-open range makes a sub-scanline through a
// shared vertex count one of two consecutive edges, not both, which would upset the winding. An
// edge from (2, 0) to (6, 8) has slope 0.5 and direction 1, and crosses y = 3 at x = 3.5.
struct Edge {
    float x0, y0, slope; // x = x0 + (y - y0) * slope
    float top, bottom;   // the edge counts for top <= y < bottom
    int direction;
};

// Coverage 0..1 of `area` by the path mapped by t. Each pixel row is sampled on sub-scanlines with the
// edges active there; along a sub-scanline coverage is exact.
void rasterise(const Path& path, const AffineTransform& t, Rectangle<int> area, std::vector<float>& cov)
{
    // Coverage is stored row by row, area.width values each. Clearing it here lets callers reuse
    // one vector, and they must pass a non-empty area.
    cov.assign(std::size_t(area.width) * std::size_t(area.height), 0.0f);
    std::vector<Edge> edges;
    for (const auto& line : flattenPathToPolylines(path, t, kFillTolerance)) {
        const auto& p = line.points;
        for (std::size_t i = 0; i < p.size(); ++i) {
            const auto a = p[i], b = p[(i + 1) % p.size()]; // every sub-path is filled as closed
            // A horizontal edge would divide by zero in the slope and crosses no sub-scanline
            // anyway. Non-finite points are dropped because a NaN top would break the ordering
            // that the sort needs.
            if (a.y != b.y && std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(b.x) && std::isfinite(b.y))
                edges.push_back({a.x, a.y, (b.x - a.x) / (b.y - a.y), std::min(a.y, b.y), std::max(a.y, b.y), b.y > a.y ? 1 : -1});
        }
    }
    // Ordering by top lets the sweep take edges in with an index that only moves forward.
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.top < b.top; });
    const bool nonZero = path.isUsingNonZeroWinding();
    // The active edges with their crossing of the current sub-scanline, kept sorted by x: from one
    // sub-scanline to the next the order barely changes, so an insertion sort costs about one pass.
    struct Crossing {
        float x;
        const Edge* edge;
    };
    // This set lives on from row to row. It points into edges, so that vector must not grow or be
    // reordered from here on.
    std::vector<Crossing> crossings;
    // Whole pixels covered along a row, as differences summed once the row is done.
    std::vector<float> full(std::size_t(area.width) + 1);
    std::size_t next = 0;
    const double left = area.x, right = double(area.getRight());
    constexpr float w = 1.0f / kSubRows;
    for (int row = 0; row < area.height; ++row) {
        float* out = cov.data() + std::size_t(row) * std::size_t(area.width);
        std::fill(full.begin(), full.end(), 0.0f);
        // Brings the active set to height y. Calls must go downwards, since next is never wound
        // back. Each x is computed afresh from the edge's start, so no rounding error builds up
        // over a long edge.
        const auto advanceTo = [&](float y) {
            // Edges are taken in before finished ones are erased, so one that starts and ends
            // between two sub-scanlines is gone again within the same call.
            while (next < edges.size() && edges[next].top <= y) {
                crossings.push_back({0.0f, &edges[next]});
                ++next;
            }
            std::erase_if(crossings, [y](const Crossing& c) { return c.edge->bottom <= y; });
            for (auto& c : crossings)
                c.x = c.edge->x0 + (y - c.edge->y0) * c.edge->slope;
            for (std::size_t i = 1; i < crossings.size(); ++i) {
                const Crossing c = crossings[i];
                std::size_t j = i;
                for (; j > 0 && crossings[j - 1].x > c.x; --j)
                    crossings[j] = crossings[j - 1];
                crossings[j] = c;
            }
        };
        // Adds one sub-scanline's filled spans to the row. With left 0 and weight 1, a span from
        // 1.25 to 4.5 adds 0.75 to pixel 1 and 0.5 to pixel 4, and marks +1 at full[2] and -1 at
        // full[4], so the later running sum gives pixels 2 and 3 their 1. The total is 3.25, the
        // span's length.
        const auto addSpans = [&](float weight) {
            int winding = 0;
            for (std::size_t i = 0; i + 1 < crossings.size(); ++i) {
                // For two nested outlines of the same direction the winding in the three gaps is
                // 1, 2, 1: the non-zero rule fills them all, while even-odd goes by the index and
                // leaves the middle one empty.
                winding += crossings[i].edge->direction;
                const bool inside = nonZero ? winding != 0 : (i % 2 == 0);
                if (!inside)
                    continue;
                // Only the span is trimmed to the area. Crossings left of it stay in the list,
                // because the winding inside depends on them.
                const double xa = std::max(double(crossings[i].x), left) - left;
                const double xb = std::min(double(crossings[i + 1].x), right) - left;
                // Written this way round so that NaN is rejected too. Past this point 0 <= xa < xb
                // <= area.width holds, which keeps the indices below in range.
                if (!(xb > xa))
                    continue;
                const int ia = int(xa), ib = int(xb);
                if (ia == ib) {
                    out[ia] += float(xb - xa) * weight;
                    continue;
                }
                out[ia] += float(ia + 1 - xa) * weight;
                full[std::size_t(ia) + 1] += weight;
                full[std::size_t(ib)] -= weight;
                // A span reaching the right border has ib equal to area.width, where no pixel
                // exists; the extra last entry of full takes its subtraction.
                if (ib < area.width)
                    out[ib] += float(xb - ib) * weight;
            }
        };
        // Sub-scanlines are sampled at their centres, so with 16 of them the first lies 0.03125
        // and the last 0.96875 below the row's top.
        const float firstY = float(area.y + row) + 0.5f / kSubRows;
        const float lastY = float(area.y + row) + (float(kSubRows) - 0.5f) / kSubRows;
        // This has to come before the test below, which reads both next and the crossings at the
        // first sub-scanline.
        advanceTo(firstY);
        // A row that only vertical edges cross, none starting or ending in it, has the same spans on
        // every sub-scanline: they count once, at full weight.
        const bool sameThroughout = (next == edges.size() || edges[next].top > lastY)
                                 && std::all_of(crossings.begin(), crossings.end(), [lastY](const Crossing& c) {
                                        return c.edge->slope == 0 && c.edge->bottom > lastY;
                                    });
        if (sameThroughout) {
            // Rows that no edge touches also come here, with nothing to add.
            addSpans(1.0f);
        } else {
            addSpans(w);
            for (int s = 1; s < kSubRows; ++s) {
                advanceTo(float(area.y + row) + (float(s) + 0.5f) / kSubRows);
                addSpans(w);
            }
        }
        // Turns the differences into whole-pixel coverage and adds it to the partial amounts in
        // out. Rounding may leave a value slightly above 1, so users of the coverage clamp it.
        float run = 0;
        for (int x = 0; x < area.width; ++x) {
            run += full[std::size_t(x)];
            out[x] += run;
        }
    }
}

// The smallest whole-pixel box around the mapped path, limited to 2^28 on either side of zero so
// that sums of position and size in the result stay within an int.
Rectangle<int> deviceBounds(const Path& path, const AffineTransform& t)
{
    return path.getBoundsTransformed(t).getSmallestIntegerContainer().getIntersection({-(1 << 28), -(1 << 28), 1 << 29, 1 << 29});
}

// Returns a premultiplied word. The copy through memcpy puts no alignment demand on the pixel
// memory.
std::uint32_t readPixel(const BitmapData& d, int x, int y)
{
    if (d.format == Image::ARGB) {
        std::uint32_t v;
        std::memcpy(&v, d.getPixelPointer(x, y), sizeof v);
        return v;
    }
    return d.getPixelARGB(x, y);
}

void writePixel(const BitmapData& d, int x, int y, std::uint32_t premultiplied)
{
    if (d.format == Image::ARGB) {
        std::memcpy(d.getPixelPointer(x, y), &premultiplied, sizeof premultiplied);
    } else {
        d.setPixelColour(x, y, Colour::fromPremultipliedARGB(premultiplied));
    }
}

// a * b / 255, rounded, for bytes.
std::uint32_t mul8(std::uint32_t a, std::uint32_t b)
{
    // Gives the rounded quotient without a division. For 255 * 255, t is 65153, t >> 8 is 254, and
    // 65407 >> 8 is 255, so a factor of 255 leaves a byte unchanged.
    const std::uint32_t t = a * b + 128;
    return (t + (t >> 8)) >> 8;
}

// The weight 0..1 as a byte: pixels are composited in 8 bits.
std::uint32_t weightByte(float a) { return std::uint32_t(std::clamp(a, 0.0f, 1.0f) * 255.0f + 0.5f); }

// Source-over of a premultiplied source weighted by `a` (0..1).
std::uint32_t over(std::uint32_t dst, std::uint32_t src, float a)
{
    const std::uint32_t m = weightByte(a);
    // An opaque source at full weight hides the destination; the loop below would give the same
    // word more slowly.
    if (m == 255 && (src >> 24) == 255)
        return src;
    // The share of the destination that shows through. Half-transparent red 0x80800000 at full
    // weight over white gives keep = 127, and the result is 0xFFFF7F7F.
    const std::uint32_t keep = 255 - mul8(src >> 24, m);
    std::uint32_t out = 0;
    // A sum above 255 would carry into the neighbouring channel. That can happen when a colour
    // channel of the source is larger than its alpha.
    for (int shift = 0; shift < 32; shift += 8)
        out |= std::min(mul8((src >> shift) & 0xFF, m) + mul8((dst >> shift) & 0xFF, keep), 255u) << shift;
    return out;
}

// The destination moved towards the source by `a`: replacing rather than blending.
std::uint32_t replace(std::uint32_t dst, std::uint32_t src, float a)
{
    // The source's alpha plays no part in how much destination is kept, unlike in over, so a
    // transparent source at weight 1 clears the pixel, and at 0.5 takes a channel of 255 down to
    // 127.
    const std::uint32_t m = weightByte(a);
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
        out |= std::min(mul8((src >> shift) & 0xFF, m) + mul8((dst >> shift) & 0xFF, 255 - m), 255u) << shift;
    return out;
}

// Premultiplied source words of a fill at device pixel centres.
class FillSource {
public:
    // The colour table and the inverse mapping are prepared once so that at stays cheap per pixel.
    // A solid fill leaves both unused.
    FillSource(const FillStyle& fill, const AffineTransform& userToDevice)
        : fill_(fill), solid_(fill.colour.getPixelARGB())
    {
        if (fill.kind == FillStyle::gradientKind && fill.gradient) {
            fill.gradient->createLookupTable(table_.data(), kGradientEntries);
            toFill_ = fill.transform.followedBy(userToDevice).inverted();
        }
    }

    bool isGradient() const { return fill_.kind == FillStyle::gradientKind && fill_.gradient; }

    std::uint32_t at(int x, int y) const
    {
        if (!isGradient())
            return solid_;
        Point<float> p{float(x) + 0.5f, float(y) + 0.5f};
        p = toFill_.transformPoint(p);
        const auto& g = *fill_.gradient;
        const double dx = double(g.point2.x) - g.point1.x, dy = double(g.point2.y) - g.point1.y;
        const double len2 = dx * dx + dy * dy;
        double t = 1.0; // coincident points and radius 0 take the end colour
        if (len2 > 0) {
            const double px = double(p.x) - g.point1.x, py = double(p.y) - g.point1.y;
            // Radial gradients use the distance from point1 relative to the radius, linear ones
            // the projection onto the line between the points. With points (0, 0) and (10, 0),
            // position (2.5, 7) gives 0.25 for linear, table entry 64, and about 0.743 for radial,
            // entry 190.
            t = g.isRadial ? std::sqrt((px * px + py * py) / len2) : (px * dx + py * dy) / len2;
        }
        // Catches negative values and NaN, neither of which may reach the table index. Positions
        // before the start take the first colour, and those past the end are limited to the last
        // one below.
        if (!(t >= 0))
            t = std::isnan(t) ? 1.0 : 0.0;
        return table_[std::size_t(std::lround(std::min(t, 1.0) * (kGradientEntries - 1)))];
    }

private:
    // Held by reference, so the fill must outlive this object.
    const FillStyle& fill_;
    std::uint32_t solid_;
    std::array<std::uint32_t, kGradientEntries> table_{};
    AffineTransform toFill_;
};

// A premultiplied texel, transparent outside the image.
std::uint32_t texel(const BitmapData& d, int x, int y)
{
    if (x < 0 || y < 0 || x >= d.width || y >= d.height)
        return 0;
    return d.getPixelARGB(x, y);
}

// Reads the image at (u, v) in image pixels, where texel centres lie at half positions. A quality
// of 0 or less takes the texel that contains the point.
std::uint32_t sample(const BitmapData& d, float u, float v, int quality)
{
    if (quality <= 0)
        return texel(d, int(std::floor(u)), int(std::floor(v)));
    // Bilinear between the four pixel centres around (u, v).
    const float fu = u - 0.5f, fv = v - 0.5f;
    // For u = 2.75, fu is 2.25, so texel 2 counts three quarters and texel 3 one quarter. Flooring
    // rather than truncating matters at the border: u = 0.2 gives x0 = -1 and mixes 30%
    // transparency with 70% of texel 0.
    const float x0f = std::floor(fu), y0f = std::floor(fv);
    const int x0 = int(x0f), y0 = int(y0f);
    const float ax = fu - x0f, ay = fv - y0f;
    const std::uint32_t c00 = texel(d, x0, y0), c10 = texel(d, x0 + 1, y0), c01 = texel(d, x0, y0 + 1),
                        c11 = texel(d, x0 + 1, y0 + 1);
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const auto ch = [shift](std::uint32_t c) { return float((c >> shift) & 0xFF); };
        const float top = ch(c00) + (ch(c10) - ch(c00)) * ax, bottom = ch(c01) + (ch(c11) - ch(c01)) * ax;
        out |= std::uint32_t(std::clamp(std::lround(top + (bottom - top) * ay), 0L, 255L)) << shift;
    }
    return out;
}

// Only finite transforms with a usable inverse can map pixels back into an image.
bool invertible(const AffineTransform& t)
{
    // Computed in double, where products of large floats cannot overflow. A NaN or infinity in any
    // of the four coefficients also makes det non-finite, so only the translation needs its own
    // check.
    const double det = double(t.mat00) * t.mat11 - double(t.mat01) * t.mat10;
    return std::isfinite(det) && det != 0 && std::isfinite(t.mat02) && std::isfinite(t.mat12);
}

} // namespace

SoftwareRenderer::SoftwareRenderer(const Image& target, Point<int> origin, float physicalPixelScale)
    : scale_(physicalPixelScale)
{
    // This bottom state stays on the stack for the renderer's whole life: restoreState refuses to
    // pop it.
    State first;
    first.transform = AffineTransform::translation(float(origin.x), float(origin.y));
    // The clip is in device pixels, so it starts at (0, 0) whatever the origin is.
    first.clip = {0, 0, target.getWidth(), target.getHeight()};
    first.target = target;
    stack_.push_back(std::move(first));
}

SoftwareRenderer::~SoftwareRenderer()
{
    // Layers still open are composited, so nothing drawn is lost.
    while (stack_.size() > 1)
        restoreState();
}

void SoftwareRenderer::setOrigin(Point<float> origin) { addTransform(AffineTransform::translation(origin.x, origin.y)); }

// The new transform applies first and the existing one after it. After a scale by 2, a translation
// by 10 takes x = 1 to 11 and then to 22.
void SoftwareRenderer::addTransform(const AffineTransform& t) { state().transform = t.followedBy(state().transform); }

// Narrows the clip to the path, or to what lies outside it. The path must already be in device
// space.
void SoftwareRenderer::intersectClip(const Path& devicePath, bool exclude)
{
    State& s = state();
    Rectangle<int> area = s.clip;
    // When excluding, what remains can lie anywhere in the old clip, so its box is kept whole.
    if (!exclude)
        area = area.getIntersection(deviceBounds(devicePath, {}));
    if (area.isEmpty()) {
        s.clip = {};
        s.mask.reset();
        return;
    }
    std::vector<float> cov;
    rasterise(devicePath, {}, area, cov);
    // A new mask is built rather than the old one edited, because saved states on the stack may
    // share the old one and need it unchanged after a restore.
    auto mask = std::make_shared<Mask>();
    mask->area = area;
    mask->alpha.resize(cov.size());
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(area.width) + std::size_t(x);
            const float c = std::clamp(cov[i], 0.0f, 1.0f);
            // Masks are looked up by device position, and successive clips multiply. Where the old
            // value is 128 and the path covers a quarter, clipping leaves 32 and excluding leaves
            // 96.
            const float previous = s.mask ? float(s.mask->at(area.x + x, area.y + y)) : 255.0f;
            mask->alpha[i] = std::uint8_t(std::lround(previous * (exclude ? 1.0f - c : c)));
        }
    s.clip = area;
    s.mask = std::move(mask);
}

bool SoftwareRenderer::clipToRectangle(Rectangle<int> r)
{
    State& s = state();
    const AffineTransform& t = s.transform;
    // Without rotation, skew or flipping the clip can remain a plain box, with no mask to build
    // and hard edges on whole pixels.
    if (t.mat01 == 0 && t.mat10 == 0 && t.mat00 > 0 && t.mat11 > 0) {
        // Axis-aligned: the rounded mapped box.
        const auto box = Rectangle<float>{float(r.x), float(r.y), float(r.width), float(r.height)}.transformedBy(t);
        // The far edges are rounded as positions, not as sizes, so rectangles that touch still
        // touch afterwards. A box from 0.4 to 1.6 becomes 0 to 2, although its width of 1.2 would
        // round to 1.
        const int x0 = nearest(box.x), y0 = nearest(box.y), x1 = nearest(double(box.x) + box.width), y1 = nearest(double(box.y) + box.height);
        // An existing mask is left alone: it may now be larger than the clip, which is why it
        // carries its own area.
        s.clip = s.clip.getIntersection(Rectangle<int>::fromEdges(x0, y0, x1, y1));
    } else {
        Path p;
        p.addRectangle(float(r.x), float(r.y), float(r.width), float(r.height));
        p.applyTransform(t);
        intersectClip(p, false);
    }
    return !s.clip.isEmpty();
}

// The rectangles go into a single path, since clipping to them in turn would leave only what they
// have in common.
bool SoftwareRenderer::clipToRectangleList(const RectangleList& list)
{
    Path p;
    for (const auto& r : list)
        p.addRectangle(float(r.x), float(r.y), float(r.width), float(r.height));
    p.applyTransform(state().transform);
    intersectClip(p, false);
    return !state().clip.isEmpty();
}

// The clip box keeps its size here; excluded pixels merely become 0 in the mask.
void SoftwareRenderer::excludeClipRectangle(Rectangle<int> r)
{
    Path p;
    p.addRectangle(float(r.x), float(r.y), float(r.width), float(r.height));
    p.applyTransform(state().transform);
    intersectClip(p, true);
}

void SoftwareRenderer::clipToPath(const Path& path, const AffineTransform& t)
{
    Path p = path;
    p.applyTransform(t.followedBy(state().transform));
    intersectClip(p, false);
}

void SoftwareRenderer::clipToImageAlpha(const Image& image, const AffineTransform& t)
{
    State& s = state();
    const AffineTransform toDevice = t.followedBy(s.transform);
    Path box;
    box.addRectangle(0, 0, float(image.getWidth()), float(image.getHeight()));
    // An invalid image or a transform that cannot be undone gives an empty area, which then
    // empties the clip, so later drawing has no effect.
    const Rectangle<int> area = image.isValid() && invertible(toDevice) ? s.clip.getIntersection(deviceBounds(box, toDevice)) : Rectangle<int>{};
    if (area.isEmpty()) {
        s.clip = {};
        s.mask.reset();
        return;
    }
    const AffineTransform toImage = toDevice.inverted();
    const BitmapData src = image.getBitmapData();
    auto mask = std::make_shared<Mask>();
    mask->area = area;
    mask->alpha.resize(std::size_t(area.width) * std::size_t(area.height));
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x) {
            const auto uv = toImage.transformPoint({float(area.x + x) + 0.5f, float(area.y + y) + 0.5f});
            const float a = float(sample(src, uv.x, uv.y, s.quality) >> 24);
            const float previous = s.mask ? float(s.mask->at(area.x + x, area.y + y)) : 255.0f;
            mask->alpha[std::size_t(y) * std::size_t(area.width) + std::size_t(x)] = std::uint8_t(std::lround(previous * a / 255.0f));
        }
    s.clip = area;
    s.mask = std::move(mask);
}

// Compares boxes and ignores the mask, so true can be returned for a region whose pixels are all
// masked out.
bool SoftwareRenderer::clipRegionIntersects(Rectangle<int> r)
{
    const auto box = Rectangle<float>{float(r.x), float(r.y), float(r.width), float(r.height)}.transformedBy(state().transform);
    return box.getSmallestIntegerContainer().intersects(state().clip);
}

// Maps the clip box back to user space. Under rotation the enclosing rectangle is larger than the
// clip itself.
Rectangle<int> SoftwareRenderer::getClipBounds() const
{
    const auto& c = state().clip;
    return Rectangle<float>{float(c.x), float(c.y), float(c.width), float(c.height)}
        .transformedBy(state().transform.inverted())
        .getSmallestIntegerContainer();
}

void SoftwareRenderer::saveState()
{
    State copy = state();
    // A save made inside a layer must not inherit the flag, or restoring it would composite the
    // layer before it is finished.
    copy.beginsLayer = false;
    stack_.push_back(std::move(copy));
}

void SoftwareRenderer::restoreState()
{
    // Surplus restores are ignored, keeping the bottom state that every other method relies on.
    if (stack_.size() <= 1)
        return;
    // The state is taken off before compositing, so that state() below means the one underneath.
    State left = std::move(stack_.back());
    stack_.pop_back();
    if (!left.beginsLayer)
        return;
    // Composite the layer over what was below it.
    const State& below = state();
    const BitmapData src = left.target.getBitmapData();
    const BitmapData dst = below.target.getBitmapDataForWriting();
    const float a = clampedOpacity(left.layerOpacity);
    // Clip and mask are not applied again: the layer inherited them when it began, so its pixels
    // already reflect them, and a second pass would thin soft edges twice.
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x) {
            // Goes from layer to device to the target below. With a layer offset of (30, 20) over
            // a target offset of (10, 0), layer pixel (5, 5) lands on (25, 25).
            const int tx = x + left.targetOffset.x - below.targetOffset.x, ty = y + left.targetOffset.y - below.targetOffset.y;
            if (tx < 0 || ty < 0 || tx >= dst.width || ty >= dst.height)
                continue;
            const std::uint32_t s = src.getPixelARGB(x, y);
            if (s != 0)
                writePixel(dst, tx, ty, over(readPixel(dst, tx, ty), s, a));
        }
}

void SoftwareRenderer::beginTransparencyLayer(float opacity)
{
    saveState();
    State& s = state();
    // An empty clip still gets a one-pixel image, so that begin and end stay paired even though
    // nothing will be drawn.
    const Rectangle<int> area = s.clip.isEmpty() ? Rectangle<int>{s.clip.x, s.clip.y, 1, 1} : s.clip;
    s.target = Image(Image::ARGB, std::max(area.width, 1), std::max(area.height, 1));
    s.targetOffset = {area.x, area.y};
    s.beginsLayer = true;
    // Kept apart from the state's own opacity and used once, in restoreState, so shapes
    // overlapping within the layer fade together as one picture.
    s.layerOpacity = opacity;
}

// Pops a single state, so saves made inside the layer have to be restored first; otherwise this
// removes one of those and the layer stays open.
void SoftwareRenderer::endTransparencyLayer() { restoreState(); }

// Blends the current fill through the coverage, which must have been rasterised for exactly this
// area. The caller must already have intersected the area with the clip, as only the mask and the
// target's bounds are applied here.
void SoftwareRenderer::paintCoverage(Rectangle<int> area, const std::vector<float>& coverage, bool replaceContents)
{
    const State& s = state();
    if (s.fill.kind == FillStyle::gradientKind && s.fill.gradient && s.fill.gradient->isInvisible())
        return;
    const FillSource source(s.fill, s.transform);
    const bool gradient = source.isGradient();
    const std::uint32_t solid = s.fill.colour.getPixelARGB();
    const float opacity = clampedOpacity(s.fill.opacity * s.opacity);
    const BitmapData dst = s.target.getBitmapDataForWriting();
    const Rectangle<int> visible = area.getIntersection({s.targetOffset.x, s.targetOffset.y, dst.width, dst.height});
    const Mask* mask = s.mask.get();
    const bool argb = dst.format == Image::ARGB;
    const Point<int> offset = s.targetOffset;
    for (int dy = visible.y; dy < visible.getBottom(); ++dy) {
        const float* cov = coverage.data() + std::size_t(dy - area.y) * std::size_t(area.width) - area.x;
        std::uint8_t* row = dst.getLinePointer(dy - offset.y);
        for (int dx = visible.x; dx < visible.getRight(); ++dx) {
            // Coverage, opacity and mask multiply: 0.5, 0.5 and a mask value of 128 give about
            // 0.125, a weight byte of 32.
            float a = std::min(cov[dx], 1.0f) * opacity;
            if (mask)
                a *= float(mask->at(dx, dy)) * (1.0f / 255.0f);
            // The test is on the weight, not the colour, so replacing with a transparent fill
            // still clears pixels.
            if (!(a > 0))
                continue;
            const std::uint32_t src = gradient ? source.at(dx, dy) : solid;
            // Does what readPixel and writePixel do for this format, but without looking up the
            // pixel's address twice.
            if (argb) {
                std::uint8_t* p = row + std::ptrdiff_t(dx - offset.x) * 4;
                std::uint32_t old;
                std::memcpy(&old, p, sizeof old);
                const std::uint32_t out = replaceContents ? replace(old, src, a) : over(old, src, a);
                std::memcpy(p, &out, sizeof out);
            } else {
                const int tx = dx - offset.x, ty = dy - offset.y;
                const std::uint32_t old = readPixel(dst, tx, ty);
                writePixel(dst, tx, ty, replaceContents ? replace(old, src, a) : over(old, src, a));
            }
        }
    }
}

void SoftwareRenderer::fillPath(const Path& path, const AffineTransform& t)
{
    const AffineTransform toDevice = t.followedBy(state().transform);
    const Rectangle<int> area = state().clip.getIntersection(deviceBounds(path, toDevice));
    if (area.isEmpty())
        return;
    // coverage_ is a scratch buffer kept between fills to save allocations; its contents are valid
    // only until the next fill.
    rasterise(path, toDevice, area, coverage_);
    paintCoverage(area, coverage_, false);
}

// Edges are not rounded, so fractional ones come out soft: untransformed, a span from x = 0.5 to 2
// covers pixel 0 by half and pixel 1 fully.
void SoftwareRenderer::fillRect(Rectangle<float> r)
{
    Path p;
    p.addRectangle(r.x, r.y, r.width, r.height);
    fillPath(p, {});
}

void SoftwareRenderer::fillRect(Rectangle<int> r, bool replaceExistingContents)
{
    Path p;
    p.addRectangle(float(r.x), float(r.y), float(r.width), float(r.height));
    const Rectangle<int> area = state().clip.getIntersection(deviceBounds(p, state().transform));
    if (area.isEmpty())
        return;
    rasterise(p, state().transform, area, coverage_);
    paintCoverage(area, coverage_, replaceExistingContents);
}

// Each rectangle is blended on its own, so where two overlap a translucent fill is applied twice.
void SoftwareRenderer::fillRectList(const RectangleList& list)
{
    for (const auto& r : list)
        fillRect(r, false);
}

void SoftwareRenderer::drawLine(Line<float> line)
{
    Path p;
    // The thickness of 1 is in user units and grows with the current scale.
    p.addLineSegment(line, 1.0f);
    fillPath(p, {});
}

void SoftwareRenderer::drawImage(const Image& image, const AffineTransform& t)
{
    const State& s = state();
    const AffineTransform toDevice = t.followedBy(s.transform);
    if (!image.isValid() || !invertible(toDevice))
        return;
    // Bilinear sampling fades out over half a texel past the image's edge.
    const float margin = s.quality > 0 ? 0.5f : 0.0f;
    Path box;
    box.addRectangle(-margin, -margin, float(image.getWidth()) + 2 * margin, float(image.getHeight()) + 2 * margin);
    const Rectangle<int> area = s.clip.getIntersection(deviceBounds(box, toDevice));
    if (area.isEmpty())
        return;
    const AffineTransform toImage = toDevice.inverted();
    const BitmapData src = image.getBitmapData();
    const BitmapData dst = s.target.getBitmapDataForWriting();
    // Images take the state's opacity alone; the fill's opacity is not involved.
    const float opacity = clampedOpacity(s.opacity);
    for (int y = area.y; y < area.getBottom(); ++y)
        for (int x = area.x; x < area.getRight(); ++x) {
            const int tx = x - s.targetOffset.x, ty = y - s.targetOffset.y;
            if (tx < 0 || ty < 0 || tx >= dst.width || ty >= dst.height)
                continue;
            float a = opacity;
            if (s.mask)
                a *= float(s.mask->at(x, y)) / 255.0f;
            const auto uv = toImage.transformPoint({float(x) + 0.5f, float(y) + 0.5f});
            const std::uint32_t c = sample(src, uv.x, uv.y, s.quality);
            // A fully transparent premultiplied texel would leave the destination as it is, so the
            // read and write are skipped.
            if (c != 0 && a > 0)
                writePixel(dst, tx, ty, over(readPixel(dst, tx, ty), c, a));
        }
}

// Drawing into an image goes through a software renderer of its own.
Graphics::Graphics(const Image& image)
    : ownedContext_(std::make_unique<SoftwareRenderer>(image, Point<int>{0, 0}, 1.0f)), context_(*ownedContext_)
{
}

} // namespace pelorin
