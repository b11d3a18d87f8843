#pragma once

#include "pelorin/graphics/Rectangle.h"
#include "pelorin/native/gl/Texture.h"
#include "pelorin/rasteriser/CachedGlyph.h"

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace pelorin::gl {

// Rasterised glyphs packed on shelves into one single-channel texture, each with a one-texel gutter all
// round. When a glyph does not fit below the last shelf the atlas starts again (generation + 1) and
// earlier rectangles are void.
class GlyphAtlas : public Texture {
public:
    static constexpr int kDefaultSize = 1024;

    GlyphAtlas(const GLFunctions& gl, int size);

    // The glyph's rectangle in the atlas, uploading it the first time; false when it could not fit
    // even in an empty atlas (or has no pixels). When the atlas must start again to make room,
    // `beforeReset` runs first: draws queued against the old texels have to be issued before the
    // upload overwrites them.
    bool place(const std::shared_ptr<const CachedGlyph>& glyph, Rectangle<int>& rect,
        const std::function<void()>& beforeReset = {});
    void reset();

    int size() const { return size_; }
    int generation() const { return generation_; }

private:
    int size_;
    int cursorX_ = 1;
    int cursorY_ = 1;
    int rowHeight_ = 0;
    int generation_ = 0;
    std::unordered_map<const CachedGlyph*, Rectangle<int>> placed_;
    // Keeps every placed glyph alive, so that its address stays a valid key until the next reset.
    std::vector<std::shared_ptr<const CachedGlyph>> keepAlive_;
};

} // namespace pelorin::gl
