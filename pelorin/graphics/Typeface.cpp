/*
 * Turns a parsed font into measures, glyph numbers and outlines scaled so that ascender to
 * descender spans 1. The constructor fixes the scale once, and the advance, kerning and outline
 * lookups all multiply font units by it. The numeric lookups try one cache slot, ask the font on a
 * miss and overwrite the slot, so a collision costs a repeated lookup and not a wrong answer.
 * Outlines are built on first request under a mutex and then kept, and the letter heights are read
 * from those outlines.
 */
#include "pelorin/graphics/Typeface.h"

#include <algorithm>
#include <bit>
#include <fstream>

namespace pelorin {

namespace {

// A slot holds key << 32 | value; 0 is no key, so a fresh slot matches nothing.
bool lookUp(const std::atomic<std::uint64_t>& slot, std::uint32_t key, std::uint32_t& value)
{
    // Key and value travel in one 64-bit word, so a racing store can never pair one key with
    // another's value; relaxed order is enough because the entry refers to no other memory.
    const std::uint64_t entry = slot.load(std::memory_order_relaxed);
    if (std::uint32_t(entry >> 32) != key)
        return false;
    value = std::uint32_t(entry);
    return true;
}

void store(std::atomic<std::uint64_t>& slot, std::uint32_t key, std::uint32_t value)
{
    slot.store(std::uint64_t(key) << 32 | value, std::memory_order_relaxed);
}

} // namespace

namespace {
std::atomic<std::uint64_t> nextTypefaceSerial{1};
} // namespace

Typeface::Typeface(Private, std::shared_ptr<const OpenTypeFont> font)
    : font_(std::move(font)), serial_(nextTypefaceSerial.fetch_add(1, std::memory_order_relaxed))
{
    // The font's descender is normally negative, so it is negated into a depth. Ascender 900,
    // descender -300 and 1000 units per em give total 1200, ascent 0.75, descent 0.25 and em
    // height 0.833.
    float ascender = float(font_->getAscender()), descender = float(-font_->getDescender());
    float total = ascender + descender;
    if (!(total > 0)) {
        ascender = 0.8f * float(font_->getUnitsPerEm());
        descender = 0.2f * float(font_->getUnitsPerEm());
        total = ascender + descender;
    }
    ascent_ = ascender / total;
    descent_ = descender / total;
    emHeight_ = float(font_->getUnitsPerEm()) / total;
    unitScale_ = 1.0f / total;
}

std::shared_ptr<Typeface> Typeface::create(std::shared_ptr<const OpenTypeFont> font)
{
    if (!font)
        return {};
    return std::make_shared<Typeface>(Private{}, std::move(font));
}

std::shared_ptr<Typeface> Typeface::loadFromFile(const std::string& path, int faceIndex)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    // Opening at the end makes tellg the file size; a failed tellg returns -1 and is refused with
    // the empty files.
    const std::streamoff size = in.tellg();
    if (size <= 0 || std::uint64_t(size) > maxFileSize)
        return {};
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(std::size_t(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes->data()), size))
        return {};
    return create(OpenTypeFont::create(std::move(bytes), faceIndex));
}

std::uint32_t Typeface::getGlyphIndex(std::uint32_t codePoint) const
{
    auto& slot = glyphCache_[(codePoint ^ (codePoint >> 9)) & (cacheSlots - 1)];
    // Adding 1 keeps code point 0 cacheable; 0xFFFFFFFF wraps to 0 and bypasses the cache.
    const std::uint32_t key = codePoint + 1;
    std::uint32_t glyph = 0;
    if (key != 0 && lookUp(slot, key, glyph))
        return glyph;
    glyph = font_->getGlyphIndex(codePoint);
    if (key != 0)
        store(slot, key, glyph);
    return glyph;
}

float Typeface::getAdvance(std::uint32_t glyph) const
{
    auto& slot = advanceCache_[glyph & (cacheSlots - 1)];
    const std::uint32_t key = glyph + 1;
    std::uint32_t bits = 0;
    if (key != 0 && lookUp(slot, key, bits))
        return std::bit_cast<float>(bits);
    const float advance = float(font_->getAdvanceWidth(glyph)) * unitScale_;
    if (key != 0)
        store(slot, key, std::bit_cast<std::uint32_t>(advance));
    return advance;
}

float Typeface::getKerning(std::uint32_t left, std::uint32_t right) const
{
    const std::uint32_t both = left | right;
    // The key packs two 16-bit glyph numbers, so (1, 2) becomes 65538. Larger numbers could share
    // a key, and (0, 0) would give the empty key, so both go straight to the font.
    if (both < 1 || both > 0xFFFF)
        return float(font_->getKerning(left, right)) * unitScale_;
    const std::uint32_t key = left * 65536 + right;
    auto& slot = kerningCache_[(right ^ (right >> 7) ^ (key >> 13)) & (cacheSlots - 1)];
    std::uint32_t bits = 0;
    if (lookUp(slot, key, bits))
        return std::bit_cast<float>(bits);
    const float kerning = float(font_->getKerning(left, right)) * unitScale_;
    store(slot, key, std::bit_cast<std::uint32_t>(kerning));
    return kerning;
}

const Path* Typeface::getOutline(std::uint32_t glyph) const
{
    // Glyph numbers the face does not have share one empty outline, so asking for many of them stores
    // nothing.
    static const Path noOutline = [] {
        Path p;
        p.setUsingNonZeroWinding(true);
        return p;
    }();
    if (glyph >= std::uint32_t(std::max(font_->getNumGlyphs(), 0)))
        return &noOutline;
    const std::lock_guard lock(outlineMutex_);
    auto& entry = outlines_[glyph];
    if (!entry) {
        entry = std::make_unique<Path>(font_->getGlyphOutline(glyph));
        // The negative y scale turns the font's y-up units into y down.
        entry->applyTransform(AffineTransform(unitScale_, 0, 0, 0, -unitScale_, 0));
        entry->setUsingNonZeroWinding(true);
    }
    return entry.get();
}

float Typeface::letterHeight(std::uint32_t codePoint) const
{
    const std::uint32_t glyph = getGlyphIndex(codePoint);
    if (glyph == 0)
        return 0;
    const auto bounds = getOutline(glyph)->getBounds();
    // With y down the top edge is negative: a top at -0.5 gives height 0.5.
    return bounds.height > 0 ? std::max(-bounds.y, 0.0f) : 0.0f;
}

void Typeface::computeLetterHeights() const
{
    std::call_once(letterHeightsOnce_, [this] {
        xHeight_ = letterHeight(U'x');
        capHeight_ = letterHeight(U'H');
    });
}

} // namespace pelorin
