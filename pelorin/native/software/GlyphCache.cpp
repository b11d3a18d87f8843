#include "pelorin/native/software/GlyphCache.h"

#include "pelorin/native/software/EdgeRasteriser.h"
#include "pelorin/native/software/SpanKernels.h"
#include "pelorin/platform/graphics/SystemGlyphs.h"

#include <algorithm>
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

// The outline in device pixels with its x-height (and cap height, when distinct) moved onto whole pixels;
// false when the glyph needs no hinting at this size.
bool hintOutline(const Typeface& typeface, const Path& outline, const AffineTransform& m, float size, Path& hinted)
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
    const auto map = [&](float x, float y) {
        m.transformPoint(x, y);
        if (y < 0)
            y = -hintHeight(-y, xh, xhT, ch, capT);
        return Point<float>{x, y};
    };
    hinted.clear();
    hinted.setUsingNonZeroWinding(outline.isUsingNonZeroWinding());
    for (const PathElement& e : outline.getElements()) {
        switch (e.type) {
        case PathElement::move:
            hinted.startNewSubPath(map(e.x1, e.y1));
            break;
        case PathElement::line:
            hinted.lineTo(map(e.x1, e.y1));
            break;
        case PathElement::quadratic: {
            const auto c = map(e.x1, e.y1), p = map(e.x2, e.y2);
            hinted.quadraticTo(c.x, c.y, p.x, p.y);
            break;
        }
        case PathElement::cubic: {
            const auto c1 = map(e.x1, e.y1), c2 = map(e.x2, e.y2), p = map(e.x3, e.y3);
            hinted.cubicTo(c1.x, c1.y, c2.x, c2.y, p.x, p.y);
            break;
        }
        case PathElement::close:
            hinted.closeSubPath();
            break;
        }
    }
    return true;
}

// Grows each pixel a little towards its brightest neighbour.
void embolden(CachedGlyph& g, float size)
{
    if (g.width < 3 || g.height < 3)
        return;
    const float amount = kBoldenStrength * std::clamp((kBoldenFadeStart - size) / kBoldenFadeLength, 0.0f, 1.0f);
    if (!(amount > 0))
        return;
    const int weight = roundHalfAway(amount * 256.0f);
    thread_local std::vector<std::uint8_t> copy;
    copy.assign(g.coverage.begin(), g.coverage.end());
    const int w = g.width, h = g.height;
    // A missing neighbour counts as the pixel itself, which leaves the maximum alone.
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = copy.data() + std::size_t(y) * std::size_t(w);
        const std::uint8_t* up = y > 0 ? row - w : row;
        const std::uint8_t* down = y + 1 < h ? row + w : row;
        kernels::growCoverageRow(g.coverage.data() + std::size_t(y) * std::size_t(w), row, up, down, w, std::uint32_t(weight));
    }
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
    static GlyphCache instance(systemglyphs::isEnabled() ? &systemglyphs::rasteriseGlyph : nullptr);
    return instance;
}

GlyphCache::GlyphCache(SystemRasteriser systemRasteriser)
    : systemRasteriser_(systemRasteriser), empty_(std::make_shared<const CachedGlyph>())
{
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
    thread_local Path hinted;
    const bool isHinted = hintOutline(typeface, *outline, m, size, hinted);
    const Path& path = isHinted ? hinted : *outline;
    const AffineTransform placed = isHinted ? AffineTransform::identity() : m;
    // The edges first: their extent sizes the box exactly, without flattening the outline twice. Its own
    // rasteriser, so a glyph drawn in the middle of a renderer's fill cannot disturb that fill.
    thread_local EdgeRasteriser rasteriser;
    constexpr int kReach = int(maxBoxCoordinate) + 2;
    rasteriser.reset({-kReach, -kReach, 2 * kReach, 2 * kReach});
    rasteriser.addPath(path, placed, kGlyphTolerance);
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

void GlyphCache::trim(CachedGlyph& g, std::vector<std::uint8_t>* spare)
{
    const int w = g.width, h = g.height;
    if (w <= 0 || h <= 0 || g.coverage.size() < std::size_t(w) * std::size_t(h)) {
        g = CachedGlyph{g.x, g.y, 0, 0, {}, g.coverageIsFinal, {}, -1};
        return;
    }
    // Each row from both ends only as far as its first ink: the middle of a glyph is never looked at.
    int left = w, right = -1, top = h, bottom = -1;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = g.coverage.data() + std::size_t(y) * std::size_t(w);
        int first = 0;
        while (first < w && row[first] == 0)
            ++first;
        if (first == w)
            continue;
        int last = w - 1;
        while (row[last] == 0)
            --last;
        left = std::min(left, first);
        right = std::max(right, last);
        top = std::min(top, y);
        bottom = y;
    }
    if (right < 0) {
        g.width = g.height = 0;
        g.coverage.clear();
        g.coverage.shrink_to_fit();
        return;
    }
    const int nw = right - left + 1, nh = bottom - top + 1;
    if (nw == w && nh == h)
        return;
    std::vector<std::uint8_t> cropped(std::size_t(nw) * std::size_t(nh));
    for (int y = 0; y < nh; ++y)
        std::memcpy(cropped.data() + std::size_t(y) * std::size_t(nw),
                    g.coverage.data() + std::size_t(y + top) * std::size_t(w) + std::size_t(left), std::size_t(nw));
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
