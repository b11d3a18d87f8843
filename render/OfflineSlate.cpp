/*
 * Paints a single opaque frame on each call, a flat fill with a translated caption centred in
 * white.
 */
#include "render/OfflineSlate.h"

#include "model/io/Translate.h"
#include "pelorin/graphics/Graphics.h"
#include "pelorin/rasteriser/BoldTextLine.h"

#include <algorithm>

namespace lirvo {

namespace {

constexpr int kMinWidth = 16;
constexpr int kMinHeight = 9;
constexpr std::uint32_t kSlateRed = 0xFFB01E1E;
constexpr int kMinTextHeight = 10;

} // namespace

pelorin::Image offlineSlate(int width, int height)
{
    pelorin::Image slate(pelorin::Image::ARGB, std::max(width, kMinWidth), std::max(height, kMinHeight));
    // Failed creation hands the invalid image back undrawn, so callers must check it.
    if (!slate.isValid())
        return slate;
    // Read back because the floors may have raised the request: 0 x 0 becomes 16 x 9.
    const int w = slate.getWidth(), h = slate.getHeight();
    slate.clear({0, 0, w, h}, pelorin::Colour(kSlateRed));
    // Text is a tenth of the height, 108 for 1080 rows, but 10 below 110.
    pelorin::drawBoldTextLine(slate, tr(std::string_view("Media Offline")),
                              {0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h)}, pelorin::Colour(0xFFFFFFFF),
                              static_cast<float>(std::max(h / 10, kMinTextHeight)), pelorin::Justification::centred);
    return slate;
}

} // namespace lirvo
