/*
 * Draws fills, lines and images into a picture in memory, on the calling thread. The top of a
 * state stack supplies transform, fill, opacity and the index of a clip region. A drawing call
 * maps its shape to device pixels and takes the cheapest route that fits: whole-pixel blocks,
 * computed edge coverage for boxes along the axes, or the thread's edge rasteriser for the rest.
 * What results is cut by the clip and written to the topmost layer. Saved states share a clip
 * until one of them changes it, and a transparency layer is tied to the state depth it began at,
 * so both stacks must unwind together.
 */
#include "pelorin/rasteriser/SoftwareRenderer.h"

#include "pelorin/graphics/Graphics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace pelorin {

namespace {

// How finely paths are cut, in device pixels.
constexpr float kTolerance = 0.2f;
// Blank or covered runs shorter than this between the edges of a solid fill go through the coverage
// blend with the edges around them: a span costs more than blending thirty-odd pixels eight at a time.
constexpr int kShortestSolidRun = 32;
// Beyond this, aligned rectangles go to the rasteriser, which clamps to the clip by itself.
constexpr float kAlignedLimit = 1000000.0f;

// Arrays a thread keeps between renderers, so that creating one for every repaint allocates nothing.
struct PoolEntry {
    std::vector<SoftwareRenderer::State> states;
    std::vector<ClipRegion> clips;
    std::vector<SoftwareRenderer::Layer> layers;
};
std::vector<PoolEntry>& rendererPool()
{
    // The pool belongs to one thread, so taking from it and giving back need no lock. Reserving
    // four places, the most the destructor ever fills, means that giving arrays back does not grow
    // the pool itself.
    thread_local std::vector<PoolEntry> pool = [] {
        std::vector<PoolEntry> p;
        p.reserve(4);
        return p;
    }();
    return pool;
}
constexpr std::size_t kPoolEntries = 4;

// An image drawn into itself is read as it is being written, so its filtered rows are not kept for later rows.
void reuseRowsUnlessDrawnInto(FillSource& fill, const TargetView& target)
{
    if (fill.pixels == nullptr || target.data == nullptr)
        return;
    // The addresses are compared as integers because C++ leaves the order of pointers into
    // unrelated buffers unspecified. Both ranges are half-open, so buffers that merely touch count
    // as apart. Two areas side by side in one buffer count as overlapping even if they share no
    // pixel, which costs speed and not correctness.
    const auto source = reinterpret_cast<std::uintptr_t>(fill.pixels), picture = reinterpret_cast<std::uintptr_t>(target.data);
    const std::uintptr_t sourceEnd = source + std::uintptr_t(fill.imageHeight) * std::uintptr_t(fill.imageStride);
    const std::uintptr_t pictureEnd = picture + std::uintptr_t(target.height) * std::uintptr_t(target.lineStride);
    if (sourceEnd <= picture || pictureEnd <= source)
        fill.reuseFilteredRows();
}

// Rounding halves away from zero, limited in floating point first so that huge or NaN coordinates
// never reach an undefined conversion; NaN gives 0.
std::int64_t roundToInt(float v)
{
    // NaN is the one value unequal to itself. It has to go before the clamp, which would pass it
    // on to lround. The limit is 2^30 either way, which a float holds exactly and a 32-bit long
    // can take. 2.5 gives 3 and -2.5 gives -3.
    if (!(v == v))
        return 0;
    const float limited = std::clamp(v, -1073741824.0f, 1073741824.0f);
    return std::int64_t(std::lround(limited));
}

// For offsets that isIntegerTranslation has already found whole, so the rounding changes the type
// and limits the range but moves nothing.
std::int64_t wholeToInt(float v) { return roundToInt(v); }

Rectangle<int> moved(Rectangle<int> r, std::int64_t dx, std::int64_t dy)
{
    // The offsets are 64-bit, so adding them to an edge near the end of the int range does not
    // overflow before fromEdges sees the sums.
    return Rectangle<int>::fromEdges(r.x + dx, r.y + dy, r.getRight() + dx, r.getBottom() + dy);
}

Rectangle<float> toFloat(Rectangle<int> r) { return {float(r.x), float(r.y), float(r.width), float(r.height)}; }

// The comparisons are exact on purpose: a scale of 0.9999 is a scale, and a rectangle under it
// must be snapped or given soft edges rather than copied across whole.
bool isPureTranslation(const AffineTransform& t) { return t.mat00 == 1 && t.mat01 == 0 && t.mat10 == 0 && t.mat11 == 1; }
bool isIntegerTranslation(const AffineTransform& t)
{
    return isPureTranslation(t) && t.mat02 == std::round(t.mat02) && t.mat12 == std::round(t.mat12);
}
bool isAxisAligned(const AffineTransform& t) { return t.mat01 == 0 && t.mat10 == 0; }

// A snapped box: the rounded start and end of each side.
Rectangle<int> snapped(Rectangle<float> box)
{
    // Both ends are rounded, not the start and the width, so boxes that meet still meet
    // afterwards: 0 to 1.5 and 1.5 to 3 become 0 to 2 and 2 to 3. Rounding widths would make the
    // second one reach 4. A box that lies between two rounding points vanishes: 0.6 to 0.9 becomes
    // the empty 1 to 1.
    const std::int64_t x0 = roundToInt(box.x), y0 = roundToInt(box.y);
    const std::int64_t x1 = roundToInt(box.x + box.width), y1 = roundToInt(box.y + box.height);
    return {int(x0), int(y0), int(std::max<std::int64_t>(0, x1 - x0)), int(std::max<std::int64_t>(0, y1 - y0))};
}

std::uint8_t profileByte(float value)
{
    // Coverage that strays just past 1 through float error is held at 1, so the byte cannot wrap.
    // A half gives 127.5 + 0.5, so 128.
    const float c = std::min(1.0f, std::fabs(value));
    return std::uint8_t(int(c * 255.0f + 0.5f));
}

// The device box of the rectangle that the sub-path at elements[i] traces: a move, three lines along the
// axes and a close, or a fourth line back to the start. `i` moves past it. The map is axis-aligned.
bool nextAlignedBox(const std::vector<PathElement>& elements, std::size_t& i, const AffineTransform& m, SoftwareRenderer::DeviceBox& box)
{
    const std::size_t n = elements.size();
    if (i >= n || elements[i].type != PathElement::move)
        return false;
    // Room for the move and four lines. A fifth line means the shape is no plain rectangle, and it
    // must be refused before it is stored. On any refusal `i` and `box` are left as they were.
    Point<float> p[5];
    int count = 0;
    p[count++] = {elements[i].x1, elements[i].y1};
    std::size_t k = i + 1;
    for (; k < n && elements[k].type == PathElement::line; ++k) {
        if (count == 5)
            return false;
        p[count++] = {elements[k].x1, elements[k].y1};
    }
    if (count == 5 && p[4] != p[0])
        return false;
    // Four points with no line back are enough, since a fill closes the sub-path by itself. What
    // follows must be a close, a new move or the end of the path; a curve here means there is more
    // to the shape.
    if (count < 4 || (k < n && elements[k].type != PathElement::close && elements[k].type != PathElement::move))
        return false;
    // The corners may run either way round and start along either axis, but each side must lie
    // exactly on one. For (0,0), (4,0), (4,2), (0,2) the first test holds, and p[0] and p[2] are
    // opposite corners, which is all the box needs.
    const bool acrossFirst = p[0].y == p[1].y && p[1].x == p[2].x && p[2].y == p[3].y && p[3].x == p[0].x;
    const bool downFirst = p[0].x == p[1].x && p[1].y == p[2].y && p[2].x == p[3].x && p[3].y == p[0].y;
    if (!acrossFirst && !downFirst)
        return false;
    const Point<float> a = m.transformPoint(p[0]), c = m.transformPoint(p[2]);
    // The map may flip an axis, so the corners are put in order again after it.
    box = {std::min(a.x, c.x), std::min(a.y, c.y), std::max(a.x, c.x), std::max(a.y, c.y)};
    i = k < n && elements[k].type == PathElement::close ? k + 1 : k;
    return true;
}

bool holds(const SoftwareRenderer::DeviceBox& a, const SoftwareRenderer::DeviceBox& b)
{
    // Shared edges count as inside, so two equal boxes hold each other. Any NaN makes this false,
    // which sends the path to the rasteriser.
    return a.x0 <= b.x0 && b.x1 <= a.x1 && a.y0 <= b.y0 && b.y1 <= a.y1;
}

// How much of pixel k's extent along one axis lies in [lo, hi).
float overlapOf(int k, float lo, float hi) { return std::max(0.0f, std::min(float(k + 1), hi) - std::max(float(k), lo)); }

// The places along one axis where an outer and an inner interval's overlap with the pixels can change,
// sorted and distinct, from the outer's first pixel to past its last: between two of them both are constant.
int breaksAlong(float outer0, float outer1, float inner0, float inner1, int* breaks)
{
    const int first = int(std::floor(outer0)), end = int(std::ceil(outer1));
    const int i0 = int(std::floor(inner0)), i1 = int(std::ceil(inner1));
    // Overlap can differ from its neighbours only in the pixel holding an edge, so each of the
    // four edges gives the start and end of its pixel. Outer 0.5 to 10.5 with inner 2.5 to 8.5
    // gives 0, 1, 2, 3, 8, 9, 10, 11: eight breaks and seven runs, the most there can be. The
    // clamp keeps an inner edge's neighbour from leaving the outer range.
    const int all[8] = {first, first + 1, i0, i0 + 1, i1 - 1, i1, end - 1, end};
    int n = 0;
    for (const int b : all)
        breaks[n++] = std::clamp(b, first, end);
    std::sort(breaks, breaks + n);
    return int(std::unique(breaks, breaks + n) - breaks);
}

// A block of one premultiplied colour over the pixels; narrow columns are blended here, as a call per row
// costs more than the pixels.
void paintSolidBlock(const TargetView& target, int x, int y, int width, int height, std::uint32_t colour)
{
    auto* dst = reinterpret_cast<std::uint8_t*>(target.argbAt(x, y));
    if (colour >> 24 == 255) {
        kernels::fillArgbRect(dst, target.lineStride, width, height, colour);
    } else if (width <= 4) {
        for (int row = 0; row < height; ++row) {
            auto* p = reinterpret_cast<std::uint32_t*>(dst + std::ptrdiff_t(row) * target.lineStride);
            for (int k = 0; k < width; ++k)
                p[k] = kernels::overPixel(colour, p[k]);
        }
    } else {
        kernels::blendArgbRect(dst, target.lineStride, width, height, colour);
    }
}

} // namespace

// Takes over the arrays a former renderer of this thread left behind, if there are any. The state
// and layer arrays arrive empty, so the entries pushed here are number 0 of each: the target
// itself as the bottom layer, and the state that restoreState never removes.
SoftwareRenderer::SoftwareRenderer(const Image& target, Point<int> origin, float physicalPixelScale) : scale_(physicalPixelScale)
{
    auto& pool = rendererPool();
    if (!pool.empty()) {
        states_ = std::move(pool.back().states);
        clips_ = std::move(pool.back().clips);
        layers_ = std::move(pool.back().layers);
        pool.pop_back();
    }
    layers_.push_back({target, {0, 0}, 1.0f, 0, 0, {}});
    const Rectangle<int> all = target.isValid() ? Rectangle<int>{0, 0, target.getWidth(), target.getHeight()} : Rectangle<int>{};
    if (clips_.empty())
        clips_.emplace_back();
    // Clips from the pool still hold the last renderer's regions. Slot 0 is set afresh, and
    // counting one clip in use marks the others as spare storage for makeClipUnique to overwrite.
    clips_[0].setToRectangle(all);
    clipsInUse_ = 1;
    State first;
    // The origin is in device pixels and is not scaled: with scale 2 and origin 10, x = 3 lands on
    // 16.
    first.transform = {scale_, 0, float(origin.x), 0, scale_, float(origin.y)};
    states_.push_back(std::move(first));
}

SoftwareRenderer::~SoftwareRenderer()
{
    // Layers still open are composited, so nothing drawn is lost.
    while (layers_.size() > 1)
        endTransparencyLayer();
    // Clearing keeps the arrays' memory but lets go of the images and fills in them, so the pool
    // does not keep pictures alive. This has to follow the loop above, which still needs the
    // states and clips to composite.
    states_.clear();
    layers_.clear();
    for (auto& c : clips_)
        c.releaseMask();
    auto& pool = rendererPool();
    if (pool.size() < kPoolEntries)
        pool.push_back({std::move(states_), std::move(clips_), std::move(layers_)});
}

// Moves the origin relative to the present one and in the present scale; it does not set an
// absolute position.
void SoftwareRenderer::setOrigin(Point<float> origin) { addTransform(AffineTransform::translation(origin.x, origin.y)); }

void SoftwareRenderer::addTransform(const AffineTransform& t)
{
    AffineTransform& s = states_.back().transform;
    // The new transform is applied to points first and the old one after it. With an old scale of
    // 2, adding a translation of 3 gives an offset of 0 + 2 * 3 = 6, so x = 1 goes to 8, which is
    // 2 * (1 + 3). The right side is computed whole from the old values before any of them is
    // overwritten.
    s = {s.mat00 * t.mat00 + s.mat01 * t.mat10,
         s.mat00 * t.mat01 + s.mat01 * t.mat11,
         s.mat02 + s.mat00 * t.mat02 + s.mat01 * t.mat12,
         s.mat10 * t.mat00 + s.mat11 * t.mat10,
         s.mat10 * t.mat01 + s.mat11 * t.mat11,
         s.mat12 + s.mat10 * t.mat02 + s.mat11 * t.mat12};
}

// Gives the top state a clip it may change. After saveState two states hold the same index, and
// the first change to the clip makes a copy. Comparing with the state just below is enough,
// because indices are handed out in stack order. The call must come before every change to a clip,
// or restoring would not bring the old one back. The reference holds until a later call has to
// grow clips_.
ClipRegion& SoftwareRenderer::makeClipUnique()
{
    const std::size_t n = states_.size();
    if (n > 1 && states_[n - 1].clipIndex == states_[n - 2].clipIndex) {
        const std::size_t shared = std::size_t(states_[n - 2].clipIndex), index = std::size_t(clipsInUse_);
        // Slots from clipsInUse_ on belong to no state. Copying into one reuses whatever storage
        // it has kept from earlier use. With states at 0 and 0, the top one moves to slot 1 and
        // two clips are in use.
        if (index < clips_.size()) {
            clips_[index] = clips_[shared];
        } else {
            ClipRegion copy = clips_[shared];
            clips_.push_back(std::move(copy));
        }
        states_[n - 1].clipIndex = index;
        ++clipsInUse_;
    }
    return clips_[std::size_t(states_.back().clipIndex)];
}

// A shift by whole pixels stays exact and a scale is snapped to whole pixels, so both keep the
// clip free of a mask. Any other transform, a fractional shift aside, which is snapped too, needs
// soft edges and goes through clipToPath. Returns whether anything can still be drawn.
bool SoftwareRenderer::clipToRectangle(Rectangle<int> r)
{
    ClipRegion& clip = makeClipUnique();
    const AffineTransform& t = states_.back().transform;
    if (isIntegerTranslation(t)) {
        clip.clipToRectangle(moved(r, wholeToInt(t.mat02), wholeToInt(t.mat12)));
    } else if (isAxisAligned(t)) {
        clip.clipToRectangle(snapped(toFloat(r).transformedBy(t)));
    } else {
        Path& p = rendererScratch().path;
        p.clear();
        p.addRectangle(float(r.x), float(r.y), float(r.width), float(r.height));
        clipToPath(p, {});
    }
    return !isClipEmpty();
}

bool SoftwareRenderer::clipToRectangleList(const RectangleList& list)
{
    ClipRegion& clip = makeClipUnique();
    const AffineTransform& t = states_.back().transform;
    if (isIntegerTranslation(t)) {
        const std::int64_t dx = wholeToInt(t.mat02), dy = wholeToInt(t.mat12);
        if (dx == 0 && dy == 0) {
            clip.clipToRectangleList(list);
        } else {
            // The caller's list is constant, so the moved rectangles are gathered in a list of
            // their own; with no offset the list is used as it is.
            RectangleList shifted;
            for (const auto& r : list)
                shifted.add(moved(r, dx, dy));
            clip.clipToRectangleList(shifted);
        }
    } else if (isAxisAligned(t)) {
        RectangleList snappedList;
        for (const auto& r : list)
            snappedList.add(snapped(toFloat(r).transformedBy(t)));
        clip.clipToRectangleList(snappedList);
    } else {
        Path& p = rendererScratch().path;
        p.clear();
        for (const auto& r : list)
            p.addRectangle(float(r.x), float(r.y), float(r.width), float(r.height));
        clipToPath(p, {});
    }
    return !isClipEmpty();
}

void SoftwareRenderer::excludeClipRectangle(Rectangle<int> r)
{
    ClipRegion& clip = makeClipUnique();
    const AffineTransform& t = states_.back().transform;
    // A fractional shift is accepted here too: the offset is rounded once and the rectangle keeps
    // its size.
    if (isPureTranslation(t)) {
        clip.excludeRectangle(moved(r, roundToInt(t.mat02), roundToInt(t.mat12)));
    } else {
        // Under rotation the bounding box of the rotated rectangle goes.
        const Rectangle<float> box = toFloat(r).transformedBy(t);
        const std::int64_t x = roundToInt(box.x), y = roundToInt(box.y), w = roundToInt(box.width), h = roundToInt(box.height);
        clip.excludeRectangle(Rectangle<int>::fromEdges(x, y, x + w, y + h));
    }
}

// Cuts the clip by the path's shape with soft edges. The path is rasterised within the present
// clip's bounds, its coverage is stored in a mask just as large as the pixels it touches, and the
// clip is then combined with that mask. A clip that is already empty cannot shrink further, so the
// work is skipped.
void SoftwareRenderer::clipToPath(const Path& path, const AffineTransform& t)
{
    const AffineTransform combined = t.followedBy(states_.back().transform);
    ClipRegion& clip = makeClipUnique();
    const Rectangle<int> bounds = clip.getBounds();
    if (bounds.isEmpty())
        return;
    EdgeRasteriser& er = EdgeRasteriser::forThisThread();
    er.reset(bounds);
    er.addPath(path, combined, kTolerance);
    const Rectangle<int> pixels = er.getPixelBounds();
    auto mask = ClipMask::obtain();
    mask->reset(pixels);
    if (er.getEdgeCount() > 0 && !pixels.isEmpty()) {
        er.accumulate(pixels);
        ClipMask& m = *mask;
        // The rasteriser hands back runs; one without coverage bytes is fully covered. Along with
        // the bytes, each row records what it covers. Runs 3 to 7 soft, 7 to 20 full and 20 to 22
        // soft give covered 3 to 22 and opaque 7 to 20.
        er.readBack(path.isUsingNonZeroWinding(), [&m](int y, int x, int n, const std::uint8_t* coverage) {
            std::uint8_t* row = m.row(y) + (x - m.bounds.x);
            if (coverage)
                std::memcpy(row, coverage, std::size_t(n));
            else
                std::memset(row, 255, std::size_t(n));
            ClipMask::RowInfo& info = m.rows[std::size_t(y - m.bounds.y)];
            // Equal ends mean that the row has had no run yet. Without this test the first run
            // would be merged with the starting value and stretch the covered range back to it.
            if (info.firstCovered == info.endCovered) {
                info.firstCovered = x;
                info.endCovered = x + n;
            } else {
                info.firstCovered = std::min(info.firstCovered, x);
                info.endCovered = std::max(info.endCovered, x + n);
            }
            // One opaque stretch is kept per row, the longest; on a tie the first stays.
            if (!coverage && n > info.opaqueEnd - info.opaqueStart) {
                info.opaqueStart = x;
                info.opaqueEnd = x + n;
            }
        });
    }
    // The flag is true here because the row records were filled along with the bytes.
    // clipToImageAlpha writes bytes alone and passes false.
    clip.clipToMask(std::move(mask), true);
}

// Multiplies the clip by the alpha of the image as placed by `t`. Each device pixel inside both
// the clip's bounds and the image's box is mapped back into the image and takes the alpha of the
// one pixel it falls in, without filtering.
void SoftwareRenderer::clipToImageAlpha(const Image& image, const AffineTransform& t)
{
    const AffineTransform combined = t.followedBy(states_.back().transform);
    ClipRegion& clip = makeClipUnique();
    if (clip.isEmpty() || !image.isValid())
        return;
    const Rectangle<float> box = Rectangle<float>{0, 0, float(image.getWidth()), float(image.getHeight())}.transformedBy(combined);
    const Rectangle<int> area = box.getSmallestIntegerContainer().getIntersection(clip.getBounds());
    auto mask = ClipMask::obtain();
    mask->reset(area);
    const AffineTransform inverse = combined.inverted();
    const BitmapData d = image.getBitmapData();
    const float w = float(d.width), h = float(d.height);
    for (int y = mask->bounds.y; y < mask->bounds.getBottom(); ++y) {
        std::uint8_t* row = mask->row(y);
        for (int x = mask->bounds.x; x < mask->bounds.getRight(); ++x) {
            // Pixel centres are mapped, not corners: with the image at twice its size, device
            // column 3 has its centre at 3.5, which is 1.75 in the image, so column 1 is read. As
            // both coordinates are known not to be negative by then, the conversion to int rounds
            // down.
            const Point<float> uv = inverse.transformPoint({float(x) + 0.5f, float(y) + 0.5f});
            // The comparisons fail for NaN, so only real positions inside the image are sampled.
            if (uv.x >= 0 && uv.y >= 0 && uv.x < w && uv.y < h)
                row[x - mask->bounds.x] = std::uint8_t(d.getPixelARGB(int(uv.x), int(uv.y)) >> 24);
        }
    }
    clip.clipToMask(std::move(mask), false);
}

// Tests the box around the transformed rectangle, so under rotation the answer may be true
// although only an empty corner of that box meets the clip.
bool SoftwareRenderer::clipRegionIntersects(Rectangle<int> r)
{
    const Rectangle<int> box = toFloat(r).transformedBy(states_.back().transform).getSmallestIntegerContainer();
    return currentClip().intersects(box);
}

Rectangle<int> SoftwareRenderer::getClipBounds() const
{
    // Rounded outwards, so the result covers the whole clip: three device pixels at scale 2 are
    // 1.5 units and are reported as 2.
    return toFloat(currentClip().getBounds()).transformedBy(states_.back().transform.inverted()).getSmallestIntegerContainer();
}

// The copy keeps the same clip index, so saving copies no region; makeClipUnique does that if the
// clip is changed later.
void SoftwareRenderer::saveState()
{
    State copy = states_.back();
    states_.push_back(std::move(copy));
}

void SoftwareRenderer::restoreState()
{
    if (states_.size() <= 1)
        return;
    // If the top layer began at this very depth, its closing removes the state as well. Popping
    // the state alone would leave a layer open whose depth lies above the stack.
    if (layers_.size() > 1 && layers_.back().stateDepth == states_.size())
        endTransparencyLayer();
    else
        popState();
}

void SoftwareRenderer::popState()
{
    const std::size_t n = states_.size();
    if (n < 2)
        return;
    // A clip is given up only if the state below does not use it too. Since slots are taken in
    // stack order, the one released is the last in use, and lowering the count makes it spare
    // again.
    if (states_[n - 1].clipIndex != states_[n - 2].clipIndex) {
        --clipsInUse_;
        clips_[std::size_t(states_[n - 1].clipIndex)].releaseMask();
    }
    states_.pop_back();
}

void SoftwareRenderer::beginTransparencyLayer(float opacity)
{
    const Rectangle<int> bounds = currentClip().getBounds();
    // The layer is as large as the clip's bounds and remembers their corner, so drawing goes on in
    // the same device coordinates. An empty clip still gets an image of one pixel, never one
    // without size. The clip index is that of the state outside the layer, through which the layer
    // is composited at the end.
    Layer layer{Image(Image::ARGB, std::max(1, bounds.width), std::max(1, bounds.height)), {bounds.x, bounds.y}, opacity,
                states_.back().clipIndex, 0, {}};
    layers_.push_back(std::move(layer));
    // Changes made inside the layer go to this state. Because it shares its clip index with the
    // one below, clipping inside the layer works on a copy and leaves the index noted above
    // untouched.
    saveState();
    layers_.back().stateDepth = states_.size();
}

// Closes the top layer and blends it into the one beneath. Order matters: the layer is taken off
// first and its states after it, so that markDrawn and currentTarget below see the layer beneath
// and the clip outside.
void SoftwareRenderer::endTransparencyLayer()
{
    if (layers_.size() <= 1)
        return;
    const Layer layer = std::move(layers_.back());
    layers_.pop_back();
    // Removes the layer's own state and any still saved above it. For a layer begun at depth 2,
    // stateDepth is 3; if the stack has since grown to 5, states 5, 4 and 3 go and 2 are left.
    while (states_.size() >= layer.stateDepth && states_.size() > 1)
        popState();
    const BitmapData src = layer.image.getBitmapData();
    if (src.data == nullptr)
        return;
    // Only the box that markDrawn gathered is blended, so a small drawing in a large layer costs
    // little and an untouched layer costs nothing.
    const Rectangle<int> area = layer.drawn.getIntersection({layer.origin.x, layer.origin.y, src.width, src.height});
    if (area.isEmpty())
        return;
    markDrawn(area);
    const TargetView target = currentTarget();
    const LayerSpanSource source{src.data, src.lineStride, layer.origin.x, layer.origin.y, std::uint32_t(opacityToAlpha(layer.opacity))};
    walkRectThroughClip(clips_[std::size_t(layer.clipIndex)], area, rendererScratch().productRow(area.width),
                        [&](int y, int x, int n, const std::uint8_t* coverage) { compositeLayerSpan(target, source, y, x, x + n, coverage); });
}

// Grows the top layer's box of touched pixels. Drawing methods must report what they are about to
// write, because endTransparencyLayer ignores pixels outside this box. The bottom layer is never
// composited, so it needs no record.
void SoftwareRenderer::markDrawn(Rectangle<int> r)
{
    if (layers_.size() < 2)
        return;
    Rectangle<int>& d = layers_.back().drawn;
    d = d.getUnion(r.getIntersection(currentClip().getBounds()));
}

// The view carries the layer's origin, so callers address pixels in device coordinates whichever
// layer is on top. It must be fetched anew after a layer is opened or closed.
TargetView SoftwareRenderer::currentTarget() const
{
    const Layer& top = layers_.back();
    return TargetView::of(top.image, top.origin.x, top.origin.y);
}

bool SoftwareRenderer::skipsFill() const
{
    if (isClipEmpty())
        return true;
    const FillStyle& f = states_.back().fill;
    // Written as a negation so that a NaN opacity skips the fill as well.
    if (!(f.opacity > 0))
        return true;
    if (f.kind == FillStyle::gradientKind)
        return !f.gradient || f.gradient->isInvisible();
    if (f.kind == FillStyle::solidKind)
        return f.colour.getAlpha() == 0;
    return false;
}

// Prepared for each drawing call, because the result depends on the transform, the opacity and the
// target that hold at that moment.
FillSource SoftwareRenderer::prepareFill() const
{
    const State& s = states_.back();
    FillSource fill = FillSource::prepare(s.fill, s.transform, s.opacity, true, s.interpolationQuality != 0);
    if (fill.kind == FillSource::imageKind)
        reuseRowsUnlessDrawnInto(fill, currentTarget());
    return fill;
}

// Writes what has been added to the rasteriser. The caller must have reset it to the current
// clip's bounds: for a clip of one rectangle the runs then need no further cutting and go straight
// to the target, while other clips are walked run by run.
void SoftwareRenderer::fillEdgeTable(EdgeRasteriser& er, bool nonZeroWinding, const FillSource& fill, bool replace)
{
    if (er.getEdgeCount() == 0)
        return;
    const Rectangle<int> bounds = er.getPixelBounds();
    if (bounds.isEmpty())
        return;
    er.accumulate(bounds);
    markDrawn(bounds);
    const TargetView target = currentTarget();
    const ClipRegion& clip = currentClip();
    if (clip.isSingleRectangle()) {
        er.readBack(
            nonZeroWinding, [&](int y, int x, int n, const std::uint8_t* coverage) { target.fillSpan(fill, x, y, n, coverage, replace); },
            fill.isSolid() ? kShortestSolidRun : 8);
        return;
    }
    std::uint8_t* product = rendererScratch().productRow(bounds.width);
    er.readBack(nonZeroWinding, [&](int y, int x, int n, const std::uint8_t* coverage) {
        walkSpanThroughClip(clip, y, x, x + n, coverage, product, [&](int py, int px, int pn, const std::uint8_t* c) {
            target.fillSpan(fill, px, py, pn, c, replace);
        });
    });
}

// Paths made of one or two plain boxes are filled without the rasteriser. The rasteriser is shared
// by the whole thread, so it must be reset before the path is added.
void SoftwareRenderer::fillPath(const Path& path, const AffineTransform& t)
{
    if (skipsFill())
        return;
    const FillSource fill = prepareFill();
    const AffineTransform m = t.followedBy(states_.back().transform);
    if (fillAlignedPath(path, m, fill))
        return;
    EdgeRasteriser& er = EdgeRasteriser::forThisThread();
    er.reset(currentClip().getBounds());
    er.addPath(path, m, kTolerance);
    fillEdgeTable(er, path.isUsingNonZeroWinding(), fill, false);
}

// Handles a single box, or an outline made of two. False means that nothing has been drawn and
// that the caller must rasterise; true means that the fill is done, even if all of it was clipped
// away.
bool SoftwareRenderer::fillAlignedPath(const Path& path, const AffineTransform& m, const FillSource& fill)
{
    if (m.mat01 != 0 || m.mat10 != 0)
        return false;
    const auto& elements = path.getElements();
    DeviceBox boxes[2];
    int count = 0;
    for (std::size_t i = 0; i < elements.size(); ++count)
        if (count == 2 || !nextAlignedBox(elements, i, m, boxes[count]))
            return false;
    if (count == 1)
        return fillAlignedBox(boxes[0], fill, false);
    // Two rectangles make an outline only under the even-odd rule, one inside the other.
    if (count != 2 || path.isUsingNonZeroWinding())
        return false;
    const bool firstOuter = holds(boxes[0], boxes[1]);
    if (!firstOuter && !holds(boxes[1], boxes[0]))
        return false;
    const DeviceBox& outer = boxes[firstOuter ? 0 : 1];
    const DeviceBox& inner = boxes[firstOuter ? 1 : 0];
    // An inner box without area cuts no hole, so the outer one is filled whole.
    if (!(inner.x0 < inner.x1 && inner.y0 < inner.y1))
        return fillAlignedBox(outer, fill, false);
    return fillAlignedFrame(outer, inner, fill);
}

bool SoftwareRenderer::fillAlignedFrame(DeviceBox outer, DeviceBox inner, const FillSource& fill)
{
    // The bound also keeps the conversions to int in breaksAlong within range. The inner box needs
    // no test, as the outer one holds it.
    if (!(outer.x0 > -kAlignedLimit && outer.y0 > -kAlignedLimit && outer.x1 < kAlignedLimit && outer.y1 < kAlignedLimit))
        return false;
    // Each pixel's coverage is the outer box's area in it less the inner's; both are products of an overlap
    // across and one down, so rows between two row breaks, and columns between two column breaks, share it.
    int columns[8], rows[8];
    const int columnCount = breaksAlong(outer.x0, outer.x1, inner.x0, inner.x1, columns);
    const int rowCount = breaksAlong(outer.y0, outer.y1, inner.y0, inner.y1, rows);
    // One value per run, taken at the run's first pixel: index 0 for the outer box, 1 for the
    // inner. Eight breaks make at most seven runs.
    float across[7][2], down[7][2];
    for (int k = 0; k + 1 < columnCount; ++k)
        across[k][0] = overlapOf(columns[k], outer.x0, outer.x1), across[k][1] = overlapOf(columns[k], inner.x0, inner.x1);
    for (int k = 0; k + 1 < rowCount; ++k)
        down[k][0] = overlapOf(rows[k], outer.y0, outer.y1), down[k][1] = overlapOf(rows[k], inner.y0, inner.y1);
    const auto coverage = [&](int row, int column) {
        // For an outer box from 0.5 and an inner from 2.5 on both axes, the corner pixel gets 0.5
        // * 0.5 - 0 = 0.25, which is byte 64. A pixel wholly inside the inner box gets 1 - 1 = 0.
        // The max keeps float error from going below zero, which profileByte would turn positive.
        return profileByte(std::max(0.0f, down[row][0] * across[column][0] - down[row][1] * across[column][1]));
    };

    const ClipRegion& clip = currentClip();
    const Rectangle<int> area = Rectangle<int>::fromEdges(columns[0], rows[0], columns[columnCount - 1], rows[rowCount - 1])
                                    .getIntersection(clip.getBounds());
    if (area.isEmpty())
        return true;
    markDrawn(area);
    const TargetView target = currentTarget();
    // With one colour and no mask, each cell of the grid of runs is a single block of one scaled
    // colour, so at most 49 blocks per clip rectangle are painted instead of spans row by row.
    if (target.isArgb() && fill.isSolid() && !clip.hasMask()) {
        const Rectangle<int> extent{target.originX, target.originY, target.width, target.height};
        for (const auto& c : clip.getRectangles()) {
            const Rectangle<int> cut = c.getIntersection(extent).getIntersection(area);
            if (cut.isEmpty())
                continue;
            for (int r = 0; r + 1 < rowCount; ++r) {
                const int y0 = std::max(rows[r], cut.y), y1 = int(std::min<std::int64_t>(rows[r + 1], cut.getBottom()));
                for (int k = 0; y0 < y1 && k + 1 < columnCount; ++k) {
                    const int x0 = std::max(columns[k], cut.x), x1 = int(std::min<std::int64_t>(columns[k + 1], cut.getRight()));
                    const std::uint8_t byte = coverage(r, k);
                    if (x0 < x1 && byte != 0)
                        paintSolidBlock(target, x0, y0, x1 - x0, y1 - y0, kernels::scalePixel(fill.colour, byte));
                }
            }
        }
        return true;
    }

    // Images, gradients, masks and other picture formats go through spans. The coverage bytes are
    // built once for each run of equal rows and used for all of them.
    RendererScratch& scratch = rendererScratch();
    const int sx0 = area.x, sx1 = int(area.getRight());
    std::uint8_t* bytes = scratch.alphaRowOf(sx1 - sx0);
    std::uint8_t* product = scratch.productRow(sx1 - sx0);
    for (int r = 0; r + 1 < rowCount; ++r) {
        const int y0 = std::max(rows[r], area.y), y1 = int(std::min<std::int64_t>(rows[r + 1], area.getBottom()));
        if (y0 >= y1)
            continue;
        for (int k = 0; k + 1 < columnCount; ++k) {
            const int x0 = std::max(columns[k], sx0), x1 = std::min(columns[k + 1], sx1);
            if (x0 < x1)
                std::memset(bytes + (x0 - sx0), coverage(r, k), std::size_t(x1 - x0));
        }
        for (int y = y0; y < y1; ++y) {
            // Only the covered stretches: the inside of an outline is left alone.
            for (int x = sx0; x < sx1;) {
                while (x < sx1 && bytes[x - sx0] == 0)
                    ++x;
                const int from = x;
                while (x < sx1 && bytes[x - sx0] != 0)
                    ++x;
                if (from < x)
                    walkSpanThroughClip(clip, y, from, x, bytes + (from - sx0), product,
                                        [&](int py, int px, int pn, const std::uint8_t* c) { target.fillSpan(fill, px, py, pn, c, false); });
            }
        }
    }
    return true;
}

void SoftwareRenderer::fillRectThroughRasteriser(Rectangle<float> r, const AffineTransform& m, const FillSource& fill, bool replace)
{
    Path& p = rendererScratch().path;
    p.clear();
    p.addRectangle(r.x, r.y, r.width, r.height);
    EdgeRasteriser& er = EdgeRasteriser::forThisThread();
    er.reset(currentClip().getBounds());
    er.addPath(p, m, kTolerance);
    // A lone rectangle covers the same pixels under either winding rule, so the flag makes no
    // difference here.
    fillEdgeTable(er, true, fill, replace);
}

void SoftwareRenderer::fillRect(Rectangle<float> r)
{
    if (skipsFill())
        return;
    const FillSource fill = prepareFill();
    if (!fillAlignedRect(r, states_.back().transform, fill, false))
        fillRectThroughRasteriser(r, states_.back().transform, fill, false);
}

void SoftwareRenderer::fillRect(Rectangle<int> r, bool replaceExistingContents)
{
    if (isClipEmpty())
        return;
    const AffineTransform& t = states_.back().transform;
    if (!isIntegerTranslation(t)) {
        // The float version has the skip test, which suits blending. Replacing must not come
        // through it, as a transparent colour still has to clear.
        if (!replaceExistingContents) {
            fillRect(toFloat(r));
            return;
        }
        const FillSource fill = prepareFill();
        if (!fillAlignedRect(toFloat(r), t, fill, true))
            fillRectThroughRasteriser(toFloat(r), t, fill, true);
        return;
    }
    // No skip test: replacing with a transparent colour clears.
    const FillSource fill = prepareFill();
    fillIntegerRect(moved(r, wholeToInt(t.mat02), wholeToInt(t.mat12)), fill, replaceExistingContents);
}

// Fills a rectangle given in device pixels, with no soft edges of its own. Under a mask the clip
// supplies the coverage; otherwise each clip rectangle is cut with it and with the target's
// extent, so no row leaves the picture.
void SoftwareRenderer::fillIntegerRect(Rectangle<int> r, const FillSource& fill, bool replace)
{
    markDrawn(r);
    const ClipRegion& clip = currentClip();
    const TargetView target = currentTarget();
    if (clip.hasMask()) {
        walkRectThroughClip(clip, r, rendererScratch().productRow(1), [&](int y, int x, int n, const std::uint8_t* coverage) {
            target.fillSpan(fill, x, y, n, coverage, replace);
        });
        return;
    }
    const Rectangle<int> extent{target.originX, target.originY, target.width, target.height};
    for (const auto& c : clip.getRectangles()) {
        const Rectangle<int> block = c.getIntersection(r).getIntersection(extent);
        if (block.isEmpty())
            continue;
        if (target.isArgb() && fill.isSolid()) {
            const std::uint32_t a = fill.colour >> 24;
            auto* dst = reinterpret_cast<std::uint8_t*>(target.argbAt(block.x, block.y));
            // When replacing, the colour is stored as it is, so a transparent one clears. When
            // blending, alpha 0 would change nothing and is passed over.
            if (a == 255 || replace)
                kernels::fillArgbRect(dst, target.lineStride, block.width, block.height, fill.colour);
            else if (a != 0)
                kernels::blendArgbRect(dst, target.lineStride, block.width, block.height, fill.colour);
            continue;
        }
        for (int y = block.y; y < block.getBottom(); ++y)
            target.fillSpan(fill, block.x, y, block.width, nullptr, replace);
    }
}

bool SoftwareRenderer::fillAlignedRect(Rectangle<float> r, const AffineTransform& m, const FillSource& fill, bool replace)
{
    // Turns and flips go to the rasteriser. The negated test also turns away NaN.
    if (!(m.mat01 == 0 && m.mat10 == 0 && m.mat00 > 0 && m.mat11 > 0))
        return false;
    const float x0 = m.mat00 * r.x + m.mat02, x1 = m.mat00 * (r.x + r.width) + m.mat02;
    const float y0 = m.mat11 * r.y + m.mat12, y1 = m.mat11 * (r.y + r.height) + m.mat12;
    return fillAlignedBox({x0, y0, x1, y1}, fill, replace);
}

// Fills a box with soft edges by computing the coverage directly. A box is at most three kinds of
// rows, and each row is a left edge, an even interior and a right edge. False, for a box that is
// empty, not a number or too far out, means that nothing has been drawn.
bool SoftwareRenderer::fillAlignedBox(DeviceBox box, const FillSource& fill, bool replace)
{
    const float x0 = box.x0, y0 = box.y0, x1 = box.x1, y1 = box.y1;
    if (!(x0 < x1 && x1 < kAlignedLimit && x0 > -kAlignedLimit && y0 > -kAlignedLimit && y0 < y1 && y1 < kAlignedLimit))
        return false;
    const float fix = std::floor(x0), fiy = std::floor(y0);
    const int ix = int(fix), iy = int(fiy);
    // From here on, positions count from the box's first pixel. For x from 2.25 to 6.5, ix is 2,
    // fx is 0.25 and rx is 4.5, so n below is 4.
    const float fx = x0 - fix, fy = y0 - fiy, rx = x1 - fix, ry = y1 - fiy;
    if (fx == 0 && fy == 0 && rx == std::trunc(rx) && ry == std::trunc(ry)) {
        fillIntegerRect({ix, iy, int(rx), int(ry)}, fill, replace);
        return true;
    }
    const int n = int(rx), rows = int(std::ceil(ry));
    const ClipRegion& clip = currentClip();
    const Rectangle<int> cb = clip.getBounds();
    // Entirely outside the clip: there is nothing to draw, yet the box is dealt with, so the
    // caller must not try the rasteriser.
    if (std::int64_t(ix) >= cb.getRight() || std::int64_t(iy) >= cb.getBottom() || cb.x >= ix + n + 2 || cb.y >= iy + rows)
        return true;

    // One coverage profile per distinct vertical coverage: first row, middle rows, last row.
    struct Profile {
        std::uint8_t left[3];
        int leftCount;
        std::uint8_t right[2];
        int rightCount;
        std::uint8_t interior;
        int interiorCount;
    };
    const auto overlap = [&](int k) { return std::max(0.0f, std::min(float(k + 1), rx) - std::max(float(k), fx)); };
    const auto profileFor = [&](float v) {
        Profile p{};
        // Continuing 2.25 to 6.5 at full height: column 2 gets 0.75 (byte 191), the three columns
        // 3 to 5 get 255, column 6 gets 0.5 (byte 128) and column 7 gets 0. That last zero makes
        // every profile n + 2 columns wide, which the row building further down relies on.
        if (n >= 2) {
            p.left[0] = profileByte(v * (1.0f - fx));
            p.leftCount = 1;
            p.interior = profileByte(v);
            p.interiorCount = n - 1;
            p.right[0] = profileByte(v * (rx - float(n)));
            p.right[1] = 0;
            p.rightCount = 2;
        } else {
            // Too narrow for an interior, so every column is measured. For 2.25 to 3.5, n is 1 and
            // the three columns get 0.75, 0.5 and 0.
            p.leftCount = n + 2;
            for (int k = 0; k < n + 2; ++k)
                p.left[k] = profileByte(v * overlap(k));
            p.rightCount = 0;
            p.interiorCount = 0;
            p.interior = 0;
        }
        return p;
    };
    // For y from 1.5 to 4.25, fy is 0.5, ry is 3.25 and there are 4 rows: the first is covered by
    // 0.5, the two middle ones fully and the last by 3.25 - 3 = 0.25. A box inside one row has
    // just the first group, whose coverage is then its whole height: 1.2 to 1.6 gives 0.4.
    const float vFirst = std::min(ry, 1.0f) - fy;
    const float vLast = rows >= 2 ? std::min(ry, float(rows)) - std::max(fy, float(rows - 1)) : 0.0f;
    struct Group {
        int y0, y1;
        Profile p;
    };
    Group groups[3];
    int groupCount = 0;
    groups[groupCount++] = {iy, iy + 1, profileFor(vFirst)};
    if (rows > 2)
        groups[groupCount++] = {iy + 1, iy + rows - 1, profileFor(1.0f)};
    if (rows >= 2)
        groups[groupCount++] = {iy + rows - 1, iy + rows, profileFor(vLast)};
    const int spanX0 = ix, spanX1 = ix + n + 2;
    markDrawn({spanX0, iy, n + 2, rows});

    const TargetView target = currentTarget();
    // Replacing is left to the spans below, since this kernel is used for blending. The clip's
    // rectangles are treated one after another, so a translucent colour depends on their not
    // overlapping; shared pixels would be blended twice.
    if (target.isArgb() && fill.isSolid() && !replace && !clip.hasMask()) {
        const Rectangle<int> extent{target.originX, target.originY, target.width, target.height};
        for (const auto& c : clip.getRectangles()) {
            const Rectangle<int> cut = c.getIntersection(extent).getIntersection({spanX0, iy, n + 2, rows});
            if (cut.isEmpty())
                continue;
            const int cx0 = cut.x, cx1 = int(cut.getRight());
            for (int g = 0; g < groupCount; ++g) {
                const Group& grp = groups[g];
                const int gy0 = std::max(grp.y0, cut.y), gy1 = int(std::min<std::int64_t>(grp.y1, cut.getBottom()));
                if (gy0 >= gy1)
                    continue;
                const Profile& p = grp.p;
                const int interiorStart = ix + p.leftCount, interiorEnd = interiorStart + p.interiorCount;
                // The anchor column for the kernel, kept inside the cut so that the address is
                // always that of a pixel to be drawn. Edge pixels are given relative to it and may
                // be negative. With interior 3 to 6 and no cut, the edges at 2 and 6 become -1 and
                // 3. If the cut starts at 5, the anchor is 5, the width 1, the left edge is
                // dropped and the right one is at 1.
                const int base = std::clamp(interiorStart, cx0, cx1 - 1);
                const int width = std::max(0, std::min(cx1, interiorEnd) - std::max(cx0, interiorStart));
                kernels::EdgePixel edges[8];
                int edgeCount = 0;
                const auto addEdge = [&](int column, std::uint8_t byte) {
                    if (byte != 0 && column >= cx0 && column < cx1)
                        edges[edgeCount++] = {column - base, kernels::scalePixel(fill.colour, byte)};
                };
                for (int k = 0; k < p.leftCount; ++k)
                    addEdge(ix + k, p.left[k]);
                for (int k = 0; k < p.rightCount; ++k)
                    addEdge(interiorEnd + k, p.right[k]);
                auto* dst = reinterpret_cast<std::uint8_t*>(target.argbAt(base, gy0));
                kernels::fillArgbRectWithEdgePixels(dst, target.lineStride, width, gy1 - gy0, kernels::scalePixel(fill.colour, p.interior),
                                                    edges, edgeCount);
            }
        }
        return true;
    }

    RendererScratch& scratch = rendererScratch();
    const int sx0 = std::max(spanX0, cb.x), sx1 = int(std::min<std::int64_t>(spanX1, cb.getRight()));
    if (sx0 >= sx1)
        return true;
    // Only the columns inside the clip get bytes, so a huge rectangle needs no more than the clip's width.
    std::uint8_t* bytes = scratch.alphaRowOf(sx1 - sx0);
    std::uint8_t* product = scratch.productRow(sx1 - sx0);
    // Draws columns a to b of one row after limiting them to the clip's bounds. The columns are
    // device positions while the coverage array starts at sx0, hence the shift once `a` is final.
    // Null coverage means fully covered.
    const auto piece = [&](int y, int a, int b, const std::uint8_t* coverage) {
        a = std::max(a, sx0);
        b = std::min(b, sx1);
        if (a >= b)
            return;
        walkSpanThroughClip(clip, y, a, b, coverage ? coverage + (a - sx0) : nullptr, product,
                            [&](int py, int px, int pn, const std::uint8_t* c) { target.fillSpan(fill, px, py, pn, c, replace); });
    };
    for (int g = 0; g < groupCount; ++g) {
        const Group& grp = groups[g];
        const Profile& p = grp.p;
        for (int col = sx0; col < sx1; ++col) {
            const int k = col - spanX0;
            // A narrow profile has all its n + 2 columns on the left, so the last case, which
            // would find no right edge there, is never reached for it.
            bytes[col - sx0] = k < p.leftCount                   ? p.left[k]
                             : k < p.leftCount + p.interiorCount ? p.interior
                                                                 : p.right[k - p.leftCount - p.interiorCount];
        }
        const int gy0 = std::max(grp.y0, cb.y), gy1 = int(std::min<std::int64_t>(grp.y1, cb.getBottom()));
        for (int y = gy0; y < gy1; ++y) {
            // A solid interior is filled apart from its edges; an image or gradient row is made once.
            if (p.rightCount > 0 && p.interior == 255 && fill.isSolid()) {
                piece(y, spanX0, spanX0 + p.leftCount, bytes);
                piece(y, spanX0 + p.leftCount, ix + n, nullptr);
                piece(y, ix + n, spanX1, bytes);
            } else {
                piece(y, spanX0, spanX1, bytes);
            }
        }
    }
    return true;
}

// All rectangles go into one path under the non-zero rule, so where they overlap a translucent
// fill is laid down once. Filling them one by one would darken the overlap.
void SoftwareRenderer::fillRectList(const RectangleList& list)
{
    Path& p = rendererScratch().path;
    p.clear();
    p.setUsingNonZeroWinding(true);
    for (const auto& r : list)
        p.addRectangle(float(r.x), float(r.y), float(r.width), float(r.height));
    fillPath(p, {});
}

void SoftwareRenderer::drawLine(Line<float> line)
{
    // About one device pixel wide at any scale.
    const float s = states_.back().transform.getScaleFactor();
    Path& p = rendererScratch().path;
    p.clear();
    p.setUsingNonZeroWinding(true);
    // The width is given before the transform: at scale 2 it is 0.5, which becomes one pixel. The
    // lower limit avoids dividing by zero when the transform has collapsed.
    p.addLineSegment(line, 1.0f / std::max(s, 0.000001f));
    fillPath(p, {});
}

void SoftwareRenderer::drawImage(const Image& image, const AffineTransform& t)
{
    if (!image.isValid() || isClipEmpty())
        return;
    const float w = float(image.getWidth()), h = float(image.getHeight());
    if (image.getFormat() == Image::SingleChannel) {
        // An alpha mask through which the current fill is drawn.
        Path& p = rendererScratch().path;
        p.clear();
        p.setUsingNonZeroWinding(true);
        p.addRectangle(0, 0, w, h);
        // The same `t` places both the mask and the rectangle, so they coincide. The saved state
        // gives the mask a clip of its own, which restoreState drops again. The path stays in the
        // thread's scratch storage throughout, so clipToImageAlpha and fillPath must not reuse
        // that path for themselves.
        saveState();
        clipToImageAlpha(image, t);
        fillPath(p, t);
        restoreState();
        return;
    }
    const AffineTransform m = t.followedBy(states_.back().transform);
    // Placed on whole pixels, each source pixel lands on exactly one target pixel, so rows can be
    // blended without sampling. Otherwise the image becomes a fill for its own rectangle, which
    // gives it soft edges.
    if (isIntegerTranslation(m)) {
        const std::int64_t x = wholeToInt(m.mat02), y = wholeToInt(m.mat12);
        blitImage(image, int(x), int(y));
        return;
    }
    const State& s = states_.back();
    FillSource fill = FillSource::forImage(image, m, s.opacity, false, s.interpolationQuality != 0);
    reuseRowsUnlessDrawnInto(fill, currentTarget());
    if (!fillAlignedRect({0, 0, w, h}, m, fill, false))
        fillRectThroughRasteriser({0, 0, w, h}, m, fill, false);
}

void SoftwareRenderer::blitImage(const Image& image, int x, int y)
{
    const BitmapData src = image.getBitmapData();
    const BlitSpanSource source{src.data, src.lineStride, x, y, src.format == Image::RGB,
                                std::uint32_t(opacityToAlpha(states_.back().opacity))};
    const TargetView target = currentTarget();
    // The far edges are added in 64 bits, so an image placed near the end of the int range does
    // not wrap round to a negative edge.
    const Rectangle<int> area = Rectangle<int>::fromEdges(x, y, std::int64_t(x) + src.width, std::int64_t(y) + src.height);
    markDrawn(area);
    walkRectThroughClip(currentClip(), area, rendererScratch().productRow(1),
                        [&](int py, int px, int pn, const std::uint8_t* coverage) { blitImageSpan(target, source, py, px, px + pn, coverage); });
}

// Drawing into an image goes through a software renderer of its own.
Graphics::Graphics(const Image& image)
    : ownedContext_(std::make_unique<SoftwareRenderer>(image, Point<int>{0, 0}, 1.0f)), context_(*ownedContext_)
{
}

} // namespace pelorin
