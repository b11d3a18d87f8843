// The software renderer's text: cached glyph coverage through a gamma chosen by the text colour, or
// outlines where the cache cannot serve.

#include "pelorin/graphics/GlyphLayout.h"
#include "pelorin/rasteriser/GlyphCache.h"
#include "pelorin/rasteriser/SoftwareRenderer.h"
#include "pelorin/rasteriser/TextGamma.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace pelorin {

namespace {

// Taller glyphs are filled as outlines: their coverage would crowd the cache for little gain.
constexpr float kMaxCachedSize = 200.0f;
// How far the vertical scale may differ from the horizontal one for the cache's square pixels to serve.
constexpr float kUniformScaleTolerance = 0.0001f;
// Glyph origins beyond this are nowhere on any picture; refusing them keeps every conversion defined.
constexpr float kMaxGlyphPosition = 16777216.0f;

bool isWhitespace(std::uint32_t c) { return c == 9 || c == 10 || c == 13 || c == 32 || c == 0x3000; }

// The gamma-mapped coverage of one glyph row piece; grows only, and goes with the thread.
std::uint8_t* gammaRow(std::size_t n)
{
    thread_local std::vector<std::uint8_t> row;
    if (row.size() < n)
        row.resize(n);
    return row.data();
}

const Font& defaultFont()
{
    static const Font font(15.0f, Font::plain);
    return font;
}

} // namespace

void SoftwareRenderer::setFont(const Font& font)
{
    states_.back().font = font;
    states_.back().hasFont = true;
}

const Font& SoftwareRenderer::getFont() const
{
    const State& s = states_.back();
    return s.hasFont ? s.font : defaultFont();
}

void SoftwareRenderer::drawGlyphs(const PlacedGlyph* glyphs, std::size_t count, const AffineTransform& t)
{
    if (glyphs == nullptr || count == 0 || skipsFill())
        return;
    const AffineTransform m = t.followedBy(states_.back().transform);
    const FillSource fill = prepareFill();
    const bool cacheRoute = m.mat01 == 0 && m.mat10 == 0 && m.mat00 > 0 && std::fabs(m.mat00 - m.mat11) < kUniformScaleTolerance;
    bool lightText = false;
    const int gammaIndex = fill.isSolid() ? textGammaIndex(fill.colour, lightText) : -1;
    const TargetView target = currentTarget();
    const Rectangle<int> clipBounds = currentClip().getBounds();

    GlyphCache& cache = GlyphCache::getInstance();
    // One lock for the run: no glyph read here can be purged under it.
    const std::lock_guard lock(cache.getMutex());
    for (std::size_t i = 0; i < count; ++i) {
        const PlacedGlyph& g = glyphs[i];
        const Typeface* typeface = g.font.getTypeface().get();
        if (isWhitespace(g.character) || typeface == nullptr)
            continue;
        const float size = g.font.getHeight() * m.mat00;
        if (!cacheRoute || size > kMaxCachedSize) {
            fillPath(g.createPath(), t);
            continue;
        }
        const float px = g.x * m.mat00 + m.mat02, py = g.y * m.mat11 + m.mat12;
        if (!(std::fabs(px) <= kMaxGlyphPosition && std::fabs(py) <= kMaxGlyphPosition))
            continue;
        const float fx = std::floor(px);
        const int ix = int(fx);
        const int phase = std::clamp(int(std::floor((px - fx) * 4.0f)), 0, 3);
        const int iy = int(std::lround(py));
        const bool syntheticItalic = g.font.isItalic() && !typeface->getFont().getIsItalic();
        const CachedGlyph& glyph =
            *cache.lookupLocked(*typeface, g.glyph, size, g.font.getHorizontalScale(), phase, syntheticItalic, lightText);
        if (glyph.width <= 0 || glyph.height <= 0)
            continue;
        blendGlyph(glyph, ix, iy, glyph.coverageIsFinal ? -1 : gammaIndex, fill, target, clipBounds);
    }
}

void SoftwareRenderer::blendGlyph(const CachedGlyph& glyph, int originX, int originY, int gammaIndex, const FillSource& fill, const TargetView& target,
                                  const Rectangle<int>& clipBounds)
{
    const Rectangle<int> box{originX + glyph.x, originY + glyph.y, glyph.width, glyph.height};
    const Rectangle<int> visible = box.getIntersection(clipBounds);
    if (visible.isEmpty())
        return;
    const std::uint8_t* gamma = gammaIndex >= 0 ? textGammaTables()[std::size_t(gammaIndex)].data() : nullptr;
    const ClipRegion& clip = currentClip();
    markDrawn(visible);
    const auto coverageAt = [&](int x, int y, int n) {
        const std::uint8_t* src = glyph.coverage.data() + std::size_t(y - box.y) * std::size_t(box.width) + std::size_t(x - box.x);
        if (!gamma)
            return src;
        std::uint8_t* row = gammaRow(std::size_t(n));
        // Stored four at a time: the blend reads the row back in words, and a word read of bytes just
        // stored one by one stalls the processor.
        int k = 0;
        for (; k + 4 <= n; k += 4) {
            const std::uint32_t word = std::uint32_t(gamma[src[k]]) | std::uint32_t(gamma[src[k + 1]]) << 8 |
                                       std::uint32_t(gamma[src[k + 2]]) << 16 | std::uint32_t(gamma[src[k + 3]]) << 24;
            std::memcpy(row + k, &word, 4);
        }
        for (; k < n; ++k)
            row[k] = gamma[src[k]];
        return static_cast<const std::uint8_t*>(row);
    };
    if (target.isArgb() && fill.isSolid() && !clip.hasMask()) {
        const std::uint8_t* coverage =
            gamma ? GlyphCache::getInstance().correctedCoverageLocked(glyph, gammaIndex, gamma) : glyph.coverage.data();
        const Rectangle<int> extent{target.originX, target.originY, target.width, target.height};
        const Rectangle<int> inside = box.getIntersection(extent);
        for (const auto& r : clip.getRectangles()) {
            const Rectangle<int> part = r.getIntersection(inside);
            if (part.isEmpty())
                continue;
            const std::uint8_t* row = coverage + std::size_t(part.y - box.y) * std::size_t(box.width) + std::size_t(part.x - box.x);
            kernels::blendArgbRectMasked(reinterpret_cast<std::uint8_t*>(target.argbAt(part.x, part.y)), target.lineStride, row, box.width,
                                         part.width, part.height, fill.colour);
        }
        return;
    }
    std::uint8_t* product = rendererScratch().productRow(box.width);
    for (int y = visible.y; y < visible.getBottom(); ++y) {
        walkSpanThroughClip(clip, y, box.x, box.getRight(), coverageAt(box.x, y, box.width), product,
                            [&](int py, int px, int pn, const std::uint8_t* c) { target.fillSpan(fill, px, py, pn, c, false); });
    }
}

} // namespace pelorin
