/*
 * Packs glyph coverage into the atlas from left to right: place returns a known rectangle at once,
 * and otherwise opens a new shelf or resets when needed, then uploads and records the glyph. The
 * map is keyed by address, so placed_ and keepAlive_ must grow and clear together.
 */
#include "pelorin/native/gl/GlyphAtlas.h"

#include <algorithm>

namespace pelorin::gl {

GlyphAtlas::GlyphAtlas(const GLFunctions& gl, int size) : Texture(gl), size_(size)
{
    const std::vector<std::uint8_t> zeros(std::size_t(size) * std::size_t(size), 0);
    allocate(size, size, true, zeros.data(), true, false);
}

bool GlyphAtlas::place(const std::shared_ptr<const CachedGlyph>& glyph, Rectangle<int>& rect,
    const std::function<void()>& beforeReset)
{
    if (glyph == nullptr)
        return false;
    if (const auto found = placed_.find(glyph.get()); found != placed_.end()) {
        rect = found->second;
        return true;
    }
    const int w = glyph->width, h = glyph->height;
    // A gutter texel on each side, so that linear sampling never picks up a neighbour.
    if (w <= 0 || h <= 0 || size_ < w + 2 || size_ < h + 2)
        return false;
    if (glyph->coverage.size() < std::size_t(w) * std::size_t(h))
        return false;
    // In a 1024 atlas with the cursor at 1000, a glyph 23 wide just fits, while one 24 wide needs
    // 1025 and opens a new shelf.
    if (cursorX_ + w + 1 > size_) {
        cursorX_ = 1;
        cursorY_ += rowHeight_ + 1;
        rowHeight_ = 0;
    }
    if (cursorY_ + h + 1 > size_) {
        if (beforeReset)
            beforeReset();
        reset();
    }
    uploadRect(cursorX_, cursorY_, w, h, glyph->coverage.data(), w);
    rect = {cursorX_, cursorY_, w, h};
    cursorX_ += w + 1;
    rowHeight_ = std::max(rowHeight_, h);
    placed_.emplace(glyph.get(), rect);
    keepAlive_.push_back(glyph);
    return true;
}

void GlyphAtlas::reset()
{
    placed_.clear();
    keepAlive_.clear();
    cursorX_ = 1;
    cursorY_ = 1;
    rowHeight_ = 0;
    ++generation_;
}

} // namespace pelorin::gl
