/*
 * Routes horizontal runs of pixels into a target image. Solid and generated fills, finished layers
 * and copied images are each brought down to one colour or a row of ARGB words, with optional
 * coverage. A span lying wholly inside an ARGB target mostly goes to a kernel, which does no
 * cropping; the rest falls to blendSpan, which crops to the view and knows the other formats. Rows
 * needed in between live in per-thread scratch memory, so one step must not reuse a row that
 * another still reads.
 */
#include "pelorin/rasteriser/SpanRouting.h"

#include <cstring>

namespace pelorin {

using kernels::mul255;

// The view keeps a bare pointer and owns nothing, so the pixels must outlive it.
TargetView TargetView::of(const Image& image, int originX, int originY)
{
    const BitmapData d = image.getBitmapDataForWriting();
    return {d.data, d.width, d.height, d.lineStride, d.format, originX, originY};
}

RendererScratch& rendererScratch()
{
    // One set of rows per thread lets threads draw at once without locking.
    thread_local RendererScratch scratch;
    return scratch;
}

namespace {
// In pixels: at 4 bytes each, a span of 256 covers 1024 bytes, or sixteen 64-byte steps of the
// prefetch loop.
constexpr int kPrefetchedSpan = 256;

// Returns storage for at least n elements, with whatever earlier use left in it. A later, larger
// request for the same vector may move it, so the pointer is good only until then.
template <typename T>
T* grown(std::vector<T>& v, int n)
{
    // A count of zero or less still asks for one element, and never becomes a huge unsigned size.
    const std::size_t want = std::size_t(std::max(n, 1));
    if (v.size() < want)
        v.resize(want);
    return v.data();
}
} // namespace

std::uint32_t* RendererScratch::pixelRow(int n) { return grown(pixels, n); }
std::uint8_t* RendererScratch::productRow(int n) { return grown(product, n); }
std::uint8_t* RendererScratch::alphaRowOf(int n) { return grown(alphaRow, n); }

void TargetView::fillSpan(const FillSource& fill, int x, int y, int n, const std::uint8_t* coverage, bool replace) const
{
    if (n <= 0)
        return;
    if (fill.isSolid()) {
        fillSolidSpan(x, y, n, fill.colour, coverage, replace);
        return;
    }
    const bool inside = isArgb() && contains(x, y, n);
    // Generated pixels take long enough that the row below, which mostly comes next, can be fetched
    // from memory meanwhile.
    if (inside && n >= kPrefetchedSpan && y + 1 - originY < height) {
        const auto* below = reinterpret_cast<const char*>(argbAt(x, y + 1));
        for (std::ptrdiff_t b = 0; b < std::ptrdiff_t(n) * 4; b += 64)
            __builtin_prefetch(below + b, 1);
    }
    // Nothing of the old pixels shows through here, so the fill can generate straight into the
    // target without a scratch row.
    if (!coverage && inside && (replace || fill.isOpaque)) {
        fill.generateSpan(x, y, n, argbAt(x, y));
        return;
    }
    std::uint32_t* row = rendererScratch().pixelRow(n);
    fill.generateSpan(x, y, n, row);
    // Replacing under coverage mixes old and new pixels by the coverage, which
    // blendArgbPixelsMasked does not do; that case goes on to blendSpan even when inside.
    if (inside && !(coverage && replace)) {
        std::uint32_t* d = argbAt(x, y);
        if (coverage)
            kernels::blendArgbPixelsMasked(d, row, coverage, n);
        else if (replace)
            std::memcpy(d, row, std::size_t(n) * 4);
        else
            kernels::blendArgbPixels(d, row, n);
        return;
    }
    blendSpan(x, y, n, row, 0, coverage, replace);
}

void TargetView::fillSolidSpan(int x, int y, int n, std::uint32_t colour, const std::uint8_t* coverage, bool replace) const
{
    if (n <= 0)
        return;
    if (isArgb() && contains(x, y, n)) {
        std::uint32_t* d = argbAt(x, y);
        if (coverage) {
            if (replace)
                kernels::replaceArgbSpanMasked(d, coverage, n, colour);
            else
                kernels::blendArgbSpanMasked(d, coverage, n, colour);
        } else if ((colour >> 24) == 255 || replace) {
            // Replacing stores the colour as it is, translucent or not; an opaque colour gives the
            // same result blended or stored.
            kernels::fillArgbSpan(d, n, colour);
        } else if (colour != 0) {
            // Blending the all-zero word changes nothing. The whole word is tested, not just its
            // alpha, because a colour with zero alpha but non-zero channels would still add light.
            kernels::blendArgbSpan(d, n, colour);
        }
        return;
    }
    blendSpan(x, y, n, nullptr, colour, coverage, replace);
}

void TargetView::blendSpan(int x, int y, int n, const std::uint32_t* source, std::uint32_t colour, const std::uint8_t* coverage,
                           bool replace) const
{
    const std::int64_t ry = std::int64_t(y) - originY;
    if (ry < 0 || ry >= height)
        return;
    const std::int64_t rx = std::int64_t(x) - originX;
    // Crops by index, so source and coverage stay aligned with the span's start. With originX 10,
    // width 100, x 5 and n 20, rx is -5 and indices 5 to 19 are drawn. The 64-bit sums keep
    // extreme coordinates from overflowing.
    const std::int64_t first = std::max<std::int64_t>(0, -rx), end = std::min<std::int64_t>(n, std::int64_t(width) - rx);
    if (first >= end)
        return;
    std::uint8_t* line = data + std::ptrdiff_t(ry) * lineStride;
    const auto pixelAt = [&](std::int64_t i) { return source ? source[i] : colour; };
    const auto coverageAt = [&](std::int64_t i) -> std::uint32_t { return coverage ? coverage[i] : 255u; };
    switch (format) {
    case Image::ARGB:
        for (std::int64_t i = first; i < end; ++i) {
            const std::uint32_t c = coverageAt(i), h = pixelAt(i);
            std::uint8_t* p = line + (rx + i) * 4;
            // Replacing weights new against old by coverage: at c = 128 the new pixel counts
            // 128/255 and the old 127/255. The two weights add up to 255, so no channel overflows.
            if (replace) {
                if (c == 255)
                    storeWord(p, h);
                else if (c != 0)
                    storeWord(p, kernels::addPixels(kernels::scalePixel(h, c), kernels::scalePixel(loadWord(p), 255 - c)));
            } else if (c != 0) {
                // Pixels are premultiplied, so scaling all four channels applies the coverage to
                // colour and opacity together.
                const std::uint32_t s = c == 255 ? h : kernels::scalePixel(h, c);
                storeWord(p, kernels::overPixel(s, loadWord(p)));
            }
        }
        break;
    case Image::RGB:
        for (std::int64_t i = first; i < end; ++i) {
            const std::uint32_t c = coverageAt(i), h = pixelAt(i);
            if (c == 0)
                continue;
            std::uint8_t* p = line + (rx + i) * 3;
            if (replace && c == 255) {
                p[0] = std::uint8_t(h >> 16);
                p[1] = std::uint8_t(h >> 8);
                p[2] = std::uint8_t(h);
                continue;
            }
            // The target has no alpha byte, so only three channels are mixed. A premultiplied
            // channel is at most its alpha, which keeps each sum within a byte.
            const std::uint32_t s = kernels::scalePixel(h, c), keep = 255 - (s >> 24);
            p[0] = std::uint8_t(((s >> 16) & 0xFF) + mul255(p[0], keep));
            p[1] = std::uint8_t(((s >> 8) & 0xFF) + mul255(p[1], keep));
            p[2] = std::uint8_t((s & 0xFF) + mul255(p[2], keep));
        }
        break;
    case Image::SingleChannel:
        for (std::int64_t i = first; i < end; ++i) {
            const std::uint32_t c = coverageAt(i), sa = pixelAt(i) >> 24;
            std::uint8_t* p = line + rx + i;
            // Only the source's alpha matters here. Blending alpha 128 at full coverage over 128
            // gives 128 + mul255(128, 127) = 128 + 64 = 192.
            const std::uint32_t s = mul255(sa, c);
            *p = std::uint8_t(replace ? s : s + mul255(*p, 255 - s));
        }
        break;
    default:
        break;
    }
}

namespace {

// Steps shared by layers and blits once the source pixels are at hand: the alpha applied, then blended.
void blendSourceSpan(const TargetView& target, const std::uint32_t* src, std::uint32_t alpha, int y, int x0, int n,
                     const std::uint8_t* coverage)
{
    const bool inside = target.isArgb() && target.contains(x0, y, n);
    if (alpha != 255) {
        if (coverage) {
            // The scaled coverage gets a row of its own: src may be sitting in the pixel row, put
            // there by blitImageSpan.
            std::uint8_t* scaled = rendererScratch().alphaRowOf(n);
            kernels::scaleMask(scaled, coverage, alpha, n);
            coverage = scaled;
        } else if (inside) {
            kernels::blendArgbPixelsWithAlpha(target.argbAt(x0, y), src, n, alpha);
            return;
        } else {
            // blendSpan takes no alpha, so a row filled with it stands in as uniform coverage.
            std::uint8_t* row = rendererScratch().alphaRowOf(n);
            std::memset(row, int(alpha), std::size_t(n));
            coverage = row;
        }
    }
    if (inside) {
        if (coverage)
            kernels::blendArgbPixelsMasked(target.argbAt(x0, y), src, coverage, n);
        else
            kernels::blendArgbPixels(target.argbAt(x0, y), src, n);
        return;
    }
    target.blendSpan(x0, y, n, src, 0, coverage, false);
}

} // namespace

void compositeLayerSpan(const TargetView& target, const LayerSpanSource& layer, int y, int x0, int x1, const std::uint8_t* coverage)
{
    const int n = x1 - x0;
    if (n <= 0)
        return;
    // The stride counts bytes while the column step counts 32-bit words, hence the cast between
    // them. Nothing is cropped against the layer: the caller keeps the span inside it.
    const auto* src = reinterpret_cast<const std::uint32_t*>(layer.pixels + std::ptrdiff_t(y - layer.originY) * layer.lineStride)
                    + (x0 - layer.originX);
    blendSourceSpan(target, src, layer.alpha, y, x0, n, coverage);
}

void blitImageSpan(const TargetView& target, const BlitSpanSource& image, int y, int x0, int x1, const std::uint8_t* coverage)
{
    const int n = x1 - x0;
    if (n <= 0)
        return;
    const std::uint8_t* line = image.pixels + std::ptrdiff_t(y - image.offsetY) * image.lineStride;
    const std::uint32_t* src;
    if (image.isRgb) {
        // An opaque copy is converted straight into the target.
        const bool direct = image.alpha == 255 && !coverage && target.isArgb() && target.contains(x0, y, n);
        std::uint32_t* row = direct ? target.argbAt(x0, y) : rendererScratch().pixelRow(n);
        // Three bytes per pixel: with offsetX 10 and x0 12, reading starts at column 2, 6 bytes
        // into the row.
        const std::uint8_t* p = line + std::ptrdiff_t(x0 - image.offsetX) * 3;
        for (int i = 0; i < n; ++i, p += 3)
            row[i] = 0xFF000000u | std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
        if (direct)
            return;
        src = row;
    } else {
        src = reinterpret_cast<const std::uint32_t*>(line) + (x0 - image.offsetX);
    }
    blendSourceSpan(target, src, image.alpha, y, x0, n, coverage);
}

} // namespace pelorin
