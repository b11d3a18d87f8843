#pragma once

#include "model/records/Clip.h"
#include "pelorin/graphics/Graphics.h"
#include "pelorin/graphics/Image.h"

#include <cstdint>

// Titles and shapes drawn as layer pictures: the vector content, then the graphics effects.
namespace lirvo {

// A text or shape clip's picture at `clipFrame`, centred on a transparent ARGB picture of max(width, 1) by
// max(height, 1) pixels, before Motion; `scale` is picture pixels per sequence pixel. Other kinds stay
// transparent. Null when the picture is too large for an image.
pelorin::Image renderGeneratedLayer(const Clip& clip, int width, int height, double scale, std::int64_t clipFrame);

// The vector content alone: a title's box, shadow, outline and glyphs with the typewriter reveal, or a
// shape's fill and outline.
void drawGeneratedLayer(pelorin::Graphics& g, const Clip& clip, int width, int height, double scale,
                        std::int64_t clipFrame);

// Once a title is complete, the typewriter's cursor shows for this many frames and hides for as many.
inline constexpr std::int64_t kTypewriterBlinkFrames = 15;

// How much of a title the clip's enabled Typewriter shows at `clipFrame`, and whether its cursor shows.
struct TypewriterState {
    int maxChars = -1; // -1: all, no typewriter
    bool cursor = false;
};
TypewriterState typewriterAt(const Clip& clip, std::int64_t clipFrame);

} // namespace lirvo
