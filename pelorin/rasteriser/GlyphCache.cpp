#include "pelorin/rasteriser/GlyphCache.h"

#include "pelorin/rasteriser/EdgeRasteriser.h"
#include "pelorin/rasteriser/SpanKernels.h"
#include "pelorin/platform/graphics/SystemGlyphs.h"
#include "pelorin/rasteriser/SystemGlyph.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>

namespace pelorin {

namespace {

// Curves of small glyphs are cut finer than other paths: a tenth of a pixel keeps round letters round.
constexpr float kGlyphTolerance = 0.1f;
// Hinting pulls x-heights and cap heights onto whole pixels only where a pixel is a large part of a letter.
constexpr float kMinHintedSize = 7.0f;
constexpr float kMaxHintedSize = 64.0f;
// Below this x-height there is no pixel row to snap to.
constexpr float kMinHintedXHeight = 2.0f;
// A cap height this close above the x-height is the same line for hinting.
constexpr float kCapHeightMargin = 0.75f;
// Heights already this close to a whole pixel are left alone.
constexpr float kHintThreshold = 0.02f;
// Synthetic italic: the usual twelve-degree slant.
constexpr float kItalicSlant = 0.2f;
// Emboldening fades in below 30 pixels and is full from 12 down, so small grey text does not wash out.
constexpr float kBoldenFadeStart = 30.0f;
constexpr float kBoldenFadeLength = 18.0f;
constexpr float kBoldenStrength = 0.25f;
// A single glyph may not take more than a quarter of the cache.
constexpr std::uint64_t kMaxGlyphBytes = GlyphCache::maxBytes / 4;

// Halves away from zero; callers have bounded v.
std::int32_t roundHalfAway(float v) { return std::int32_t(std::lround(v)); }

float hintHeight(float t, float xh, float xhT, float ch, float capT)
{
    if (t <= xh)
        return t * xhT / xh;
    if (capT == 0)
        return t + (xhT - xh);
    if (t <= ch)
        return xhT + (t - xh) * (capT - xhT) / (ch - xh);
    return t + (capT - ch);
}

// Where the x-height (and the cap height, when distinct) lie at a size, and the whole pixels they move to.
struct HeightHinting {
    float xh = 0, xhT = 0, ch = 0, capT = 0;

    // A point in device pixels, y up from the baseline negative, with its height hinted.
    Point<float> apply(Point<float> p) const
    {
        if (p.y < 0)
            p.y = -hintHeight(-p.y, xh, xhT, ch, capT);
        return p;
    }
};

// False when the glyphs of `typeface` need no hinting at `size`.
bool heightHintingAt(const Typeface& typeface, float size, HeightHinting& hinting)
{
    if (!(size >= kMinHintedSize && size <= kMaxHintedSize))
        return false;
    typeface.computeLetterHeights();
    const float xh = typeface.getXHeight() * size;
    if (!(xh >= kMinHintedXHeight))
        return false;
    const float xhT = std::max(2.0f, float(roundHalfAway(xh)));
    float ch = typeface.getCapHeight() * size, capT = 0;
    if (ch > xh + kCapHeightMargin)
        capT = std::max(float(roundHalfAway(ch)), xhT + 1);
    else
        ch = 0;
    if (!(std::fabs(xhT - xh) > kHintThreshold || std::fabs(capT - ch) > kHintThreshold))
        return false;
    hinting = {xh, xhT, ch, capT};
    return true;
}

// Hands the rasteriser the edges of an outline walked in device pixels with its heights hinted: the same
// edges, in the same order, as filling the hinted outline would give, without building that outline. Curves
// are hinted at their control points and then cut, so they stay curves of the hinted points.
struct HintedEdges : EdgeRasteriser::PathEdges {
    HintedEdges(EdgeRasteriser& r, const HeightHinting& h) : PathEdges{r}, hinting(h) {}
    const HeightHinting& hinting;

    // Curves are hinted at their control points, then cut.
    Point<float> mapPoint(Point<float> p) const { return hinting.apply(p); }
};

std::uint64_t load8(const std::uint8_t* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// A row of `n` pixels as words of eight bytes, the last word ending at the row's end (overlapping the one
// before when n is not a multiple of eight). A row shorter than eight is looked at a byte at a time.
struct WordColumns {
    int n, count;

    explicit WordColumns(int width) : n(width), count(width < 8 ? width : (width + 7) / 8) {}
    int start(int k) const { return n < 8 ? k : std::min(8 * k, n - 8); }
    std::uint64_t load(const std::uint8_t* row, int k) const { return n < 8 ? row[k] : load8(row + start(k)); }
    // The first and last non-zero byte, in memory order, of a non-zero word.
    int firstByte(std::uint64_t word) const
    {
        if (n < 8)
            return 0;
        return (std::endian::native == std::endian::little ? std::countr_zero(word) : std::countl_zero(word)) / 8;
    }
    int lastByte(std::uint64_t word) const
    {
        if (n < 8)
            return 0;
        return 7 - (std::endian::native == std::endian::little ? std::countl_zero(word) : std::countr_zero(word)) / 8;
    }
};

// A glyph row is a few dozen bytes: word moves, the last overlapping, beat a library call per row.
void copyRow(std::uint8_t* to, const std::uint8_t* from, int n)
{
    if (n < 8) {
        std::memcpy(to, from, std::size_t(n));
        return;
    }
    for (int x = 0; x + 8 <= n; x += 8)
        std::memcpy(to + x, from + x, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
}

bool usable(float size, float horizontalScale)
{
    return size > 0 && size <= GlyphCache::maxSize && horizontalScale > 0 && horizontalScale <= GlyphCache::maxHorizontalScale;
}

} // namespace

std::size_t GlyphCache::KeyHash::operator()(const Key& k) const
{
    const std::uint64_t a = k.typeface * 0x9E3779B97F4A7C15ull;
    const std::uint64_t b = ((std::uint64_t(k.glyph) << 32) | std::uint32_t(k.size64)) * 0xC2B2AE3D27D4EB4Full;
    const std::uint64_t c = (((std::uint64_t(std::int64_t(k.scale256)) << 4) + (std::uint64_t(k.phase) << 2) +
                              (std::uint64_t(k.lightText) << 1)) |
                             std::uint64_t(k.syntheticItalic)) *
                            0x165667B19E3779F9ull;
    const std::uint64_t h = a ^ b ^ c;
    return std::size_t(h ^ (h >> 29));
}

GlyphCache& GlyphCache::getInstance()
{
    static GlyphCache instance(systemglyphs::isEnabled() ? &rasteriseSystemGlyph : nullptr);
    return instance;
}

GlyphCache::GlyphCache(SystemRasteriser systemRasteriser)
    : systemRasteriser_(systemRasteriser), empty_(std::make_shared<const CachedGlyph>())
{
    // A screen of text holds a few hundred glyphs: room for them from the start spares the first draw the
    // rehashing as the map grows.
    entries_.reserve(kInitialEntries);
}

std::shared_ptr<const CachedGlyph> GlyphCache::lookup(const Typeface& typeface, std::uint32_t glyph, float size,
                                                      float horizontalScale, int phase, bool syntheticItalic, bool lightText)
{
    const std::lock_guard lock(mutex_);
    return lookupLocked(typeface, glyph, size, horizontalScale, phase, syntheticItalic, lightText);
}

const std::shared_ptr<const CachedGlyph>& GlyphCache::lookupLocked(const Typeface& typeface, std::uint32_t glyph, float size,
                                                                   float horizontalScale, int phase, bool syntheticItalic,
                                                                   bool lightText)
{
    if (!usable(size, horizontalScale))
        return empty_;
    const Key key{typeface.getSerial(), glyph, roundHalfAway(64.0f * size), roundHalfAway(256.0f * horizontalScale), phase & 3,
                  syntheticItalic, lightText && systemRasteriser_ != nullptr};
    Recent& recent = recent_[recentSlot(key)];
    if (recent.entry != nullptr && recent.key == key) {
        recent.entry->lastUse = ++useClock_;
        return recent.entry->glyph;
    }
    if (auto found = entries_.find(key); found != entries_.end()) {
        found->second.lastUse = ++useClock_;
        recent = {key, &found->second};
        return found->second.glyph;
    }
    auto made = std::make_shared<CachedGlyph>();
    if (systemRasteriser_ &&
        systemRasteriser_(typeface, glyph, size, horizontalScale, float(key.phase) * 0.25f, syntheticItalic, key.lightText, *made)) {
        trim(*made);
        return insert(key, std::move(made));
    }
    *made = CachedGlyph{};
    rasterise(typeface, glyph, size, horizontalScale, key.phase, syntheticItalic, *made);
    return insert(key, std::move(made));
}

void GlyphCache::rasterise(const Typeface& typeface, std::uint32_t glyph, float size, float horizontalScale, int phase,
                           bool syntheticItalic, CachedGlyph& out)
{
    out = CachedGlyph{};
    const Path* outline = typeface.getOutline(glyph);
    if (!outline || outline->isEmpty() || !usable(size, horizontalScale))
        return;
    const AffineTransform m{horizontalScale * size, syntheticItalic ? -kItalicSlant * size : 0.0f, float(phase & 3) * 0.25f,
                            0.0f, size, 0.0f};
    // The edges first: their extent sizes the box exactly, without flattening the outline twice. Its own
    // rasteriser, so a glyph drawn in the middle of a renderer's fill cannot disturb that fill.
    thread_local EdgeRasteriser rasteriser;
    constexpr int kReach = int(maxBoxCoordinate) + 2;
    rasteriser.reset({-kReach, -kReach, 2 * kReach, 2 * kReach});
    if (HeightHinting hinting; heightHintingAt(typeface, size, hinting)) {
        HintedEdges edges{rasteriser, hinting};
        rasteriser.addPath(*outline, m, kGlyphTolerance, edges);
    } else {
        rasteriser.addPath(*outline, m, kGlyphTolerance);
    }
    if (rasteriser.getEdgeCount() == 0)
        return;
    const Rectangle<float> box = rasteriser.getEdgeBounds();
    const float l = box.x, t = box.y, r = box.x + box.width, b = box.y + box.height;
    // Also false for NaN: a box from garbage sizes nothing.
    const auto inRange = [](float v) { return std::fabs(v) <= maxBoxCoordinate; };
    if (!(inRange(l) && inRange(t) && inRange(r) && inRange(b)))
        return;
    const int x = int(std::floor(l)) - 1, y = int(std::floor(t)) - 1;
    const int w = int(std::ceil(r)) - int(std::floor(l)) + 2, h = int(std::ceil(b)) - int(std::floor(t)) + 2;
    if (w <= 0 || h <= 0 || std::uint64_t(w) * std::uint64_t(h) > kMaxGlyphBytes)
        return;
    out.x = x;
    out.y = y;
    out.width = w;
    out.height = h;
    // Drawn into a scratch buffer that trimming hands back: each glyph then costs one allocation, its own.
    thread_local std::vector<std::uint8_t> scratch;
    scratch.assign(std::size_t(w) * std::size_t(h), 0);
    out.coverage.swap(scratch);
    if (const Rectangle<int> bounds = rasteriser.getPixelBounds(); !bounds.isEmpty()) {
        rasteriser.accumulate(bounds);
        rasteriser.readBackInto(true, out.coverage.data(), std::size_t(w), x, y);
    }
    embolden(out, size);
    trim(out, &scratch);
}

void GlyphCache::embolden(CachedGlyph& g, float size)
{
    if (g.width < 3 || g.height < 3 || g.coverage.size() < std::size_t(g.width) * std::size_t(g.height))
        return;
    const float amount = kBoldenStrength * std::clamp((kBoldenFadeStart - size) / kBoldenFadeLength, 0.0f, 1.0f);
    if (!(amount > 0))
        return;
    const int weight = roundHalfAway(amount * 256.0f);
    const int w = g.width, h = g.height;
    const std::size_t n = std::size_t(w) * std::size_t(h);
    std::uint8_t* const pixels = g.coverage.data();
    // A missing neighbour counts as the pixel itself, which leaves the maximum alone; so does an empty one.
    // When the first and last columns are empty, as the rasteriser's margin leaves them, the rows end to end
    // are one row whose joins see only empty neighbours, between an empty row above and one below: one call
    // goes through the whole box in vector steps, where glyph rows are mostly too short for them.
    bool emptyEnds = n <= std::size_t(INT_MAX);
    for (int y = 0; y < h && emptyEnds; ++y)
        emptyEnds = pixels[std::size_t(y) * std::size_t(w)] == 0 && pixels[std::size_t(y) * std::size_t(w) + std::size_t(w) - 1] == 0;
    thread_local std::vector<std::uint8_t> copy;
    if (emptyEnds) {
        copy.assign(n + 2 * std::size_t(w), 0);
        std::memcpy(copy.data() + w, pixels, n);
        const std::uint8_t* const rows = copy.data() + w;
        kernels::growCoverageRow(pixels, rows, rows - w, rows + w, int(n), std::uint32_t(weight));
        return;
    }
    copy.assign(g.coverage.begin(), g.coverage.end());
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = copy.data() + std::size_t(y) * std::size_t(w);
        const std::uint8_t* up = y > 0 ? row - w : row;
        const std::uint8_t* down = y + 1 < h ? row + w : row;
        kernels::growCoverageRow(pixels + std::size_t(y) * std::size_t(w), row, up, down, w, std::uint32_t(weight));
    }
}

void GlyphCache::trim(CachedGlyph& g, std::vector<std::uint8_t>* spare)
{
    const int w = g.width, h = g.height;
    if (w <= 0 || h <= 0 || g.coverage.size() < std::size_t(w) * std::size_t(h)) {
        g = CachedGlyph{g.x, g.y, 0, 0, {}, g.coverageIsFinal, {}, -1};
        return;
    }
    // Ink is looked for a word of eight pixels at a time, inwards from the edges: rows from the top and the
    // bottom until one holds ink, then columns of words from the left and the right over the inked rows.
    // Testing each pixel instead mispredicts a branch at the end of every row.
    const std::uint8_t* const pixels = g.coverage.data();
    const WordColumns words(w);
    const auto rowInk = [&](int y) {
        std::uint64_t any = 0;
        for (int k = 0; k < words.count; ++k)
            any |= words.load(pixels + std::size_t(y) * std::size_t(w), k);
        return any;
    };
    int top = 0;
    while (top < h && rowInk(top) == 0)
        ++top;
    if (top == h) {
        g.width = g.height = 0;
        if (spare)
            spare->swap(g.coverage);
        g.coverage = {};
        return;
    }
    int bottom = h - 1;
    while (rowInk(bottom) == 0)
        --bottom;
    const auto columnInk = [&](int k) {
        std::uint64_t any = 0;
        for (int y = top; y <= bottom; ++y)
            any |= words.load(pixels + std::size_t(y) * std::size_t(w), k);
        return any;
    };
    // An inked row guarantees both searches stop inside the box.
    int k = 0;
    std::uint64_t ink;
    while ((ink = columnInk(k)) == 0)
        ++k;
    const int left = words.start(k) + words.firstByte(ink);
    k = words.count - 1;
    while ((ink = columnInk(k)) == 0)
        --k;
    const int right = words.start(k) + words.lastByte(ink);
    const int nw = right - left + 1, nh = bottom - top + 1;
    const bool whole = nw == w && nh == h;
    if (whole && !spare)
        return;
    // A buffer kept from the caller's scratch could be far larger than the glyph, and only the glyph's
    // bytes count against the cache's limit: with a scratch, the glyph always gets storage of its own size.
    std::vector<std::uint8_t> cropped(std::size_t(nw) * std::size_t(nh));
    if (whole)
        std::memcpy(cropped.data(), pixels, cropped.size());
    else
        for (int y = 0; y < nh; ++y)
            copyRow(cropped.data() + std::size_t(y) * std::size_t(nw), pixels + std::size_t(y + top) * std::size_t(w) + std::size_t(left), nw);
    g.coverage.swap(cropped);
    // The uncropped buffer goes back to the caller's scratch instead of being freed.
    if (spare)
        spare->swap(cropped);
    g.x += left;
    g.y += top;
    g.width = nw;
    g.height = nh;
}

const std::shared_ptr<const CachedGlyph>& GlyphCache::insert(const Key& key, std::shared_ptr<const CachedGlyph> glyph)
{
    const std::uint64_t size = glyph->coverage.size();
    if (entries_.size() + 1 > maxEntries || bytes_ + size > maxBytes)
        purge();
    bytes_ += size;
    Entry& entry = entries_[key];
    entry.glyph = std::move(glyph);
    entry.lastUse = ++useClock_;
    return entry.glyph;
}

void GlyphCache::purge()
{
    recent_.fill({});
    purgeOrder_.clear();
    purgeOrder_.reserve(entries_.size());
    for (const auto& [key, entry] : entries_)
        purgeOrder_.emplace_back(entry.lastUse, &key);
    std::sort(purgeOrder_.begin(), purgeOrder_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Down to three quarters of both limits, so that many insertions follow before the next purge.
    for (const auto& [lastUse, key] : purgeOrder_) {
        if (!(entries_.size() >= maxEntries - maxEntries / 4 || bytes_ > maxBytes - maxBytes / 4))
            break;
        const auto found = entries_.find(*key);
        bytes_ -= found->second.glyph->coverage.size() + found->second.glyph->corrected.size();
        entries_.erase(found);
    }
    purgeOrder_.clear();
}

const std::uint8_t* GlyphCache::correctedCoverageLocked(const CachedGlyph& glyph, int table, const std::uint8_t* gamma)
{
    if (glyph.correctedTable != table) {
        const std::size_t n = glyph.coverage.size();
        bytes_ -= glyph.corrected.size();
        glyph.corrected.resize(n);
        for (std::size_t k = 0; k < n; ++k)
            glyph.corrected[k] = gamma[glyph.coverage[k]];
        glyph.correctedTable = table;
        bytes_ += n;
    }
    return glyph.corrected.data();
}

std::size_t GlyphCache::getNumEntries() const
{
    const std::lock_guard lock(mutex_);
    return entries_.size();
}

std::uint64_t GlyphCache::getBytes() const
{
    const std::lock_guard lock(mutex_);
    return bytes_;
}

} // namespace pelorin
