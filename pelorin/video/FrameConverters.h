#pragma once

#include "pelorin/graphics/Image.h"

#include <cstdint>
#include <functional>

namespace pelorin::video_detail {

// The YUV matrix of a decoded frame; any other value converts as BT.709.
enum class YuvMatrix : int { bt601 = 0, bt709 = 1, bt2020 = 2 };

// The most threads one conversion starts.
constexpr int kMaxConverterThreads = 8;

// Decoded frames into opaque pictures of outWidth x outHeight (the size after turning), reduced by a
// subsampled box and turned clockwise by `rotation` & 3 quarter turns. Strides are in bytes and may be
// negative (bottom-up buffers). No picture for a null plane or a size that is not positive.
// `maxThreads` bounds the bands a large frame is split into; 1 keeps the work on the calling thread.
Image imageFromBGRA(const std::uint8_t* pixels, int width, int height, std::int64_t stride, int outWidth,
                    int outHeight, int rotation, int maxThreads = kMaxConverterThreads);
// NV12: a luma plane and a plane of interleaved Cb, Cr pairs at half resolution both ways.
Image imageFromNV12(const std::uint8_t* luma, std::int64_t lumaStride, const std::uint8_t* chroma,
                    std::int64_t chromaStride, int width, int height, int outWidth, int outHeight, int rotation,
                    YuvMatrix matrix, bool fullRange, int maxThreads = kMaxConverterThreads);
// The same from 4:2:0 frames with separate Cb and Cr planes, as decoders give them: the bytes of NV12
// with those planes interleaved, without interleaving them first.
Image imageFromYuv420(const std::uint8_t* luma, std::int64_t lumaStride, const std::uint8_t* u, std::int64_t uStride,
                      const std::uint8_t* v, std::int64_t vStride, int width, int height, int outWidth, int outHeight,
                      int rotation, YuvMatrix matrix, bool fullRange, int maxThreads = kMaxConverterThreads);

// Whether the converters may use the processor's wider instructions where it has them (the default);
// both paths give the same bytes, and tests compare them.
void allowWideInstructions(bool allowed);
// Whether the widest (AVX-512) ones may be used where allowed at all, so that tests reach the AVX2 path too.
void allowWidestInstructions(bool allowed);

// Runs body over [0, rows): on the calling thread when rows x cost is small, else in up to `maxThreads`
// bands that the calling thread and the band workers share; returns once every band has returned.
void parallelRows(int rows, std::int64_t cost, const std::function<void(int first, int end)>& body,
                  int maxThreads = kMaxConverterThreads);

// The output picture from a bw x bh buffer of BGRA words, turned by `rotation` (0 to 3).
Image rotatedImage(const std::uint32_t* buffer, int bw, int bh, int outWidth, int outHeight, int rotation);

} // namespace pelorin::video_detail
