#pragma once

#include <cstdint>

namespace pelorin {

// The stored encodings of uncompressed audio. Stored data is interleaved; the in-memory side is one
// pointer per channel, either floats with full scale ±1.0 or left-justified 32-bit integers whose full
// scale is ±2^31 whatever the stored depth.
enum class SampleType : std::uint8_t {
    UInt8 = 0,
    Int8,
    Int16LE,
    Int16BE,
    Int24LE,
    Int24BE,
    Int32LE,
    Int32BE,
    Float32LE,
    Float32BE,
    Float64LE,
    Float64BE,
};

// Stored bytes of one sample; 0 for a value outside the enumeration, for which every conversion does nothing.
int bytesPerSample(SampleType type);

// 1 byte: UInt8 or Int8 by `unsigned8`; 2 and 3 bytes: 16 or 24 bits; anything else: 32 bits.
SampleType sampleTypeFor(int bytes, bool bigEndian, bool unsigned8);

// Rounds x × 2^(depth-1) to nearest (halves to even), clamps to the depth and left-justifies it.
// NaN gives 0. `depth` is 1..32.
inline std::int32_t floatToInt32(float x, int depth)
{
    if (x != x)
        return 0;
    const double scale = static_cast<double>(std::uint32_t(1) << (depth - 1));
    double v = static_cast<double>(x) * scale;
    v = v < -scale ? -scale : v > scale - 1.0 ? scale - 1.0 : v;
    // Adding and taking away 1.5 × 2^52 rounds to the nearest integer, halves to even, in the default
    // rounding mode, without a library call on the hot path.
    constexpr double roundingShift = 6755399441055744.0;
    v = (v + roundingShift) - roundingShift;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(v)) << (32 - depth));
}

// Stored bytes to channels; a null channel pointer skips that channel.
void pcmToInt(SampleType type, const void* source, std::int64_t frames, int channels, std::int32_t* const* destination);
void pcmToFloat(SampleType type, const void* source, std::int64_t frames, int channels, float* const* destination);

// Channels to stored bytes; every channel pointer must be valid and `destination` must hold
// frames × channels × bytesPerSample bytes. Integer types drop the low bits without rounding.
void intToPcm(SampleType type, const std::int32_t* const* source, std::int64_t frames, int channels, void* destination);
// Integer types go through floatToInt32 at the container depth; float types are stored unclamped.
void floatToPcm(SampleType type, const float* const* source, std::int64_t frames, int channels, void* destination);

} // namespace pelorin
