#pragma once

#include <cstddef>
#include <cstdint>

// The innermost pixel loops of the CPU renderer. Pixels are premultiplied 0xAARRGGBB words; coverage,
// masks and alphas are bytes. Every product of two bytes is the exactly rounded x * a / 255. Each
// kernel writes exactly n pixels. The vector versions give the same bits as the `scalar` twins, which
// the tests hold them to.
namespace pelorin::kernels {

// x * a / 255 rounded, for bytes.
constexpr std::uint32_t mul255(std::uint32_t x, std::uint32_t a)
{
    const std::uint32_t u = x * a + 128;
    return (u + (u >> 8)) >> 8;
}

// All four channels of p times a / 255.
constexpr std::uint32_t scalePixel(std::uint32_t p, std::uint32_t a)
{
    std::uint32_t rb = (p & 0x00FF00FFu) * a + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    std::uint32_t ag = ((p >> 8) & 0x00FF00FFu) * a + 0x00800080u;
    ag = (ag + ((ag >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
    return rb | ag;
}

// Channel-wise sum, each byte wrapping on its own as a vector byte add does.
constexpr std::uint32_t addPixels(std::uint32_t a, std::uint32_t b)
{
    return (((a & 0x00FF00FFu) + (b & 0x00FF00FFu)) & 0x00FF00FFu) | (((a & 0xFF00FF00u) + (b & 0xFF00FF00u)) & 0xFF00FF00u);
}

// Source over destination.
constexpr std::uint32_t overPixel(std::uint32_t s, std::uint32_t d) { return addPixels(s, scalePixel(d, 255 - (s >> 24))); }

// One pixel left of or right of an anti-aliased rectangle's interior, already scaled by its coverage.
struct EdgePixel {
    std::int32_t offset;
    std::uint32_t colour;
};

void fillArgbSpan(std::uint32_t* dst, int n, std::uint32_t colour);
void blendArgbSpan(std::uint32_t* dst, int n, std::uint32_t colour);
void blendArgbSpanMasked(std::uint32_t* dst, const std::uint8_t* coverage, int n, std::uint32_t colour);
void replaceArgbSpanMasked(std::uint32_t* dst, const std::uint8_t* coverage, int n, std::uint32_t colour);
void blendArgbPixels(std::uint32_t* dst, const std::uint32_t* src, int n);
void blendArgbPixelsWithAlpha(std::uint32_t* dst, const std::uint32_t* src, int n, std::uint32_t alpha);
void blendArgbPixelsMasked(std::uint32_t* dst, const std::uint32_t* src, const std::uint8_t* coverage, int n);
// May run in place.
void scaleArgbPixels(std::uint32_t* dst, const std::uint32_t* src, int n, std::uint32_t alpha);
// May run in place.
void multiplyMasks(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, int n);
void scaleMask(std::uint8_t* out, const std::uint8_t* src, std::uint32_t alpha, int n);

// Strides in bytes.
void fillArgbRect(std::uint8_t* dst, std::ptrdiff_t stride, int width, int height, std::uint32_t colour);
void blendArgbRect(std::uint8_t* dst, std::ptrdiff_t stride, int width, int height, std::uint32_t colour);
// A solid colour over a rectangle through a coverage picture of rows `coverageStride` bytes apart, which
// holds (height - 1) * coverageStride + width bytes; for glyphs, whose rows are too short to pay a call each.
void blendArgbRectMasked(std::uint8_t* dst, std::ptrdiff_t stride, const std::uint8_t* coverage, std::ptrdiff_t coverageStride, int width,
                         int height, std::uint32_t colour);
// Per row: the first eight edge pixels are blended over, then the interior is written (opaque colour) or
// blended.
void fillArgbRectWithEdgePixels(std::uint8_t* dst, std::ptrdiff_t stride, int width, int height, std::uint32_t colour,
                                const EdgePixel* edges, int edgeCount);

// Bilinear mix of four pixels, weights 0..256 towards the right (wx) and the bottom (wy): each channel is
// (TL(256-wx)(256-wy) + TR wx(256-wy) + BL(256-wx)wy + BR wx wy + 32768) >> 16.
std::uint32_t bilinear(std::uint32_t tl, std::uint32_t tr, std::uint32_t bl, std::uint32_t br, std::uint32_t wx, std::uint32_t wy);
// A row of bilinear samples between two image rows: sample i mixes the texels at column pos >> 32 and the
// next one with wx = (pos >> 24) & 255, pos advancing by step (32.32 fixed point); every column read
// lies inside both rows.
void bilinearRow(const std::uint8_t* top, const std::uint8_t* bottom, std::int64_t pos, std::int64_t step, std::uint32_t wy, int n,
                 std::uint32_t* out);
// bilinearRow() in its two halves, for rows that several output rows share. Across: sample i of one image
// row as four 16-bit channels in byte order, texel * (256 - wx) + next texel * wx, exact. Down: per channel
// (top * (256 - wy) + bottom * wy + 32768) >> 16, wy 0..256. Down of two rows across gives bilinearRow()'s bits.
void bilinearAcross(const std::uint8_t* row, std::int64_t pos, std::int64_t step, int n, std::uint16_t* out);
void bilinearDown(const std::uint16_t* top, const std::uint16_t* bottom, std::uint32_t wy, int n, std::uint32_t* out);
// One bilinear sample: the byte offset of its top-left texel and its weights (0..256).
struct BilinearSample {
    std::ptrdiff_t offset;
    std::uint32_t wx, wy;
};
// Samples of one image, each 2 x 2 block inside it; stride in bytes.
void bilinearSamples(const std::uint8_t* pixels, std::ptrdiff_t stride, const BilinearSample* samples, int n, std::uint32_t* out);
// A run of device pixels sampled through an affine map: pixel i's sample lies at u = uPerX * cx + rowU,
// v = vPerX * cx + rowV with cx = float(x + i) + 0.5f, every product and sum rounded to float, less half a
// texel; the block's top-left texel is at the floor of each and the weights are the fractions times 256,
// truncated. Every block lies inside the image, which is narrower and lower than 2^22 texels.
struct AffineRun {
    float uPerX, rowU, vPerX, rowV;
    int x;
};
void bilinearAffine(const std::uint8_t* pixels, std::ptrdiff_t stride, const AffineRun& run, int n, std::uint32_t* out);

// One row of a glyph's coverage grown towards its brightest neighbour: out[x] = c + ((m - c) * weight >> 8),
// m the largest of the pixel and its left, right, upper and lower neighbours (a missing one counting as the
// pixel itself), weight 0..256. `up` and `down` may be `row` itself; `out` is apart from all three.
void growCoverageRow(std::uint8_t* out, const std::uint8_t* row, const std::uint8_t* up, const std::uint8_t* down, int width,
                     std::uint32_t weight);

// Keeps to the baseline vector kernels even where wider ones would run, so that tests check both.
void useBaselineVectorsOnly(bool baseline);

// The reference formulas, one pixel at a time.
namespace scalar {
std::uint32_t bilinear(std::uint32_t tl, std::uint32_t tr, std::uint32_t bl, std::uint32_t br, std::uint32_t wx, std::uint32_t wy);
void bilinearRow(const std::uint8_t* top, const std::uint8_t* bottom, std::int64_t pos, std::int64_t step, std::uint32_t wy, int n,
                 std::uint32_t* out);
void bilinearSamples(const std::uint8_t* pixels, std::ptrdiff_t stride, const BilinearSample* samples, int n, std::uint32_t* out);
void bilinearAffine(const std::uint8_t* pixels, std::ptrdiff_t stride, const AffineRun& run, int n, std::uint32_t* out);
void bilinearAcross(const std::uint8_t* row, std::int64_t pos, std::int64_t step, int n, std::uint16_t* out);
void bilinearDown(const std::uint16_t* top, const std::uint16_t* bottom, std::uint32_t wy, int n, std::uint32_t* out);
void fillArgbSpan(std::uint32_t* dst, int n, std::uint32_t colour);
void blendArgbSpan(std::uint32_t* dst, int n, std::uint32_t colour);
void blendArgbSpanMasked(std::uint32_t* dst, const std::uint8_t* coverage, int n, std::uint32_t colour);
void replaceArgbSpanMasked(std::uint32_t* dst, const std::uint8_t* coverage, int n, std::uint32_t colour);
void blendArgbPixels(std::uint32_t* dst, const std::uint32_t* src, int n);
void blendArgbPixelsWithAlpha(std::uint32_t* dst, const std::uint32_t* src, int n, std::uint32_t alpha);
void blendArgbPixelsMasked(std::uint32_t* dst, const std::uint32_t* src, const std::uint8_t* coverage, int n);
void scaleArgbPixels(std::uint32_t* dst, const std::uint32_t* src, int n, std::uint32_t alpha);
void blendArgbRectMasked(std::uint8_t* dst, std::ptrdiff_t stride, const std::uint8_t* coverage, std::ptrdiff_t coverageStride, int width,
                         int height, std::uint32_t colour);
void growCoverageRow(std::uint8_t* out, const std::uint8_t* row, const std::uint8_t* up, const std::uint8_t* down, int width,
                     std::uint32_t weight);
} // namespace scalar

} // namespace pelorin::kernels
