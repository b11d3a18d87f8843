#pragma once

// The per-block and per-row arithmetic of the JPEG decoder and encoder, in vector form where the machine has
// it. Every form does the same single-precision operations in the same order as the plain code beside it (the
// basis-table sums, in order), so the bytes do not depend on the machine.

#include <cstddef>
#include <cstdint>

namespace pelorin::jpeg {

// For tests: leave the wider vectors aside and use the baseline ones, which must give the same bytes.
void useBaselineVectorsOnly(bool baseline);

// Dequantises one block of coefficients (natural order) with `quant` and inverse-transforms it into 8 rows of
// 8 samples at `out`, `stride` bytes apart: level shift, rounding half away from zero, clamping to 0..255.
// Chosen once for the machine and called per block.
using InverseTransform = void (*)(const std::int16_t* coefficients, const float* quant, std::uint8_t* out,
                                  std::size_t stride);
InverseTransform inverseTransformKernel();

// Level-shifts 8 rows of 8 samples (`stride` floats apart), forward-transforms them and quantises them by
// multiplying with `reciprocals` (1 / the quantisation value, natural order), rounding half away from zero; the
// result stays in natural order.
void forwardTransform(const float* samples, std::size_t stride, const float* reciprocals, std::int16_t* out);

// One row of YCbCr to RGB bytes (3 per pixel), each rounded and clamped. Each chroma value is first taken
// between two rows, top + f x (bottom - top), which is top itself for f = 0 and bottom = top.
void yccRowToRgb(const std::uint8_t* y, const float* cbTop, const float* cbBottom, float cbWeight, const float* crTop,
                 const float* crBottom, float crWeight, int width, std::uint8_t* out);

// Bytes to floats.
void widenRow(const std::uint8_t* in, int width, float* out);

// top + f * (bottom - top) for every value of a row.
void blendRows(const float* top, const float* bottom, float f, int width, float* out);

// A row at twice the resolution from `in`, whose values are read at -1 and at `width / 2 + 1` too (the caller
// repeats the edges there): even outputs 3/4 of the way from in[k-1] to in[k], odd ones 1/4 from in[k] to in[k+1].
void doubleRow(const float* in, int width, float* out);

// Each output the mean of a 2 x 2 square of the two rows: (t0 + t1 + b0 + b1) / 4.
void halveRows(const float* top, const float* bottom, int width, float* out);

// RGB (or premultiplied ARGB flattened onto white) rows to Y, Cb and Cr.
void rgbRowToYcc(const float* r, const float* g, const float* b, int width, float* y, float* cb, float* cr);
// The same from RGB bytes, 3 per pixel.
void rgbBytesToYcc(const std::uint8_t* rgb, int width, float* y, float* cb, float* cr);

} // namespace pelorin::jpeg
