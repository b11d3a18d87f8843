/*
 * Converts between interleaved stored samples and one array per channel, held as floats or as
 * left-justified 32-bit integers. Each public function switches on the sample type once and hands
 * a small per-sample function to readChannels or writeFrames, which own the loops and the byte
 * stepping. Integer output from both in-memory forms meets in storeInt, which takes the top bytes
 * of a 32-bit value; the two callers differ only in how they produce that value. Stereo float to
 * 24-bit little-endian has an SSE2 path whose results must equal those of floatToInt32, because
 * the scalar code finishes the same buffer.
 */
#include "pelorin/formats/SampleType.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace pelorin {

namespace {

// Being powers of two, the scales add no rounding of their own. Full scale is asymmetric: -128
// gives -1.0, 127 gives 0.9921875.
constexpr float scale7 = 0.0078125f;           // 2^-7
constexpr float scale15 = 0.000030517578125f;  // 2^-15
constexpr float scale31 = 4.656612873077393e-10f; // 2^-31

inline std::uint32_t le16(const std::uint8_t* p)
{
    // One load on little-endian hosts, which lets the conversion loops vectorise.
    if constexpr (std::endian::native == std::endian::little) {
        // Copied and not read through a cast pointer, since `p` may be unaligned. The result is
        // zero-extended; callers restore the sign by a cast or a shift.
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    } else {
        return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
    }
}
inline std::uint32_t be16(const std::uint8_t* p) { return std::uint32_t(p[0]) << 8 | std::uint32_t(p[1]); }
inline std::uint32_t le32(const std::uint8_t* p)
{
    // Each byte is widened to unsigned before shifting, as a byte promoted to int would run into
    // the sign bit at a shift of 24.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
inline std::uint32_t be32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}
inline std::uint64_t le64(const std::uint8_t* p) { return std::uint64_t(le32(p)) | std::uint64_t(le32(p + 4)) << 32; }
inline std::uint64_t be64(const std::uint8_t* p) { return std::uint64_t(be32(p)) << 32 | std::uint64_t(be32(p + 4)); }

inline void putLe32(std::uint8_t* p, std::uint32_t v)
{
    // Shifts give the same stored order whatever the byte order of the host.
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}
inline void putBe32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}
inline void putLe64(std::uint8_t* p, std::uint64_t v)
{
    putLe32(p, std::uint32_t(v));
    putLe32(p + 4, std::uint32_t(v >> 32));
}
inline void putBe64(std::uint8_t* p, std::uint64_t v)
{
    putBe32(p, std::uint32_t(v >> 32));
    putBe32(p + 4, std::uint32_t(v));
}

// Float data read as integers: saturates at full scale, NaN gives 0.
inline std::int32_t floatSampleToInt(double value)
{
    // Scaling by a power of two in double is exact for widened floats, so the only rounding is the
    // one at the end.
    const double a = value * 2147483648.0;
    // Both limits are tested before the cast, because converting an out-of-range double to an
    // integer is undefined. An input of 1.0 scales to 2147483648 and is stored as 2147483647.
    if (a >= 2147483647.0)
        return 2147483647;
    if (a <= -2147483648.0)
        return -2147483647 - 1;
    // NaN fails both comparisons above and so reaches this test.
    if (std::isnan(a))
        return 0;
    // Halves go to the even neighbour in the default rounding mode, as in floatToInt32.
    return static_cast<std::int32_t>(std::rint(a));
}

// Calls `decode(p)` for each stored sample of each wanted channel; the channel loop stays outside.
template <int bytes, typename Out, typename Decode>
void readChannels(const void* source, std::int64_t frames, int channels, Out* const* destination, Decode decode)
{
    const auto* base = static_cast<const std::uint8_t*>(source);
    // Distance between two samples of one channel: six channels of 24 bits give 18 bytes, so
    // channel 2 is read at 6, 24, 42 and so on.
    const std::int64_t stride = std::int64_t(channels) * bytes;
    // Stereo with both channels wanted, the common case, goes in one pass over the frames.
    // The stored bytes never overlap the channels: saying so lets the compiler vectorise the loops.
    if (channels == 2 && destination[0] != nullptr && destination[1] != nullptr) {
        Out* __restrict left = destination[0];
        Out* __restrict right = destination[1];
        const std::uint8_t* __restrict p = base;
        for (std::int64_t f = 0; f < frames; ++f) {
            left[f] = decode(p + f * (2 * bytes));
            right[f] = decode(p + f * (2 * bytes) + bytes);
        }
        return;
    }
    for (int c = 0; c < channels; ++c) {
        Out* __restrict out = destination[c];
        if (out == nullptr)
            continue;
        const std::uint8_t* __restrict p = base + c * bytes;
        for (std::int64_t f = 0; f < frames; ++f, p += stride)
            out[f] = decode(p);
    }
}

// Calls `encode(p, value)` frame by frame, channel by channel.
template <int bytes, typename In, typename Encode>
void writeFrames(const In* const* source, std::int64_t frames, int channels, void* destination, Encode encode)
{
    auto* p = static_cast<std::uint8_t*>(destination);
    // Mono needs no channel loop inside the frame loop. Neither path tests for null: every channel
    // has a slot in the output that must be filled.
    if (channels == 1) {
        const In* in = source[0];
        for (std::int64_t f = 0; f < frames; ++f, p += bytes)
            encode(p, in[f]);
        return;
    }
    for (std::int64_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c, p += bytes)
            encode(p, source[c][f]);
}

// Stores a left-justified value in an integer container of `type`.
template <typename Value, typename ToInt>
void storeInt(SampleType type, const Value* const* source, std::int64_t frames, int channels, void* destination,
              ToInt toInt)
{
    // `toInt` yields a value whose sign is in bit 31, whatever the target depth, and each case
    // keeps only the top bytes. For 0x12345678, 16-bit little-endian stores 34 12 and 24-bit
    // stores 56 34 12.
    switch (type) {
    case SampleType::UInt8:
        // The shift leaves -128..127 and the offset moves it to 0..255, so silence is stored as
        // 128.
        writeFrames<1>(source, frames, channels, destination,
                       [toInt](std::uint8_t* p, Value v) { p[0] = std::uint8_t((toInt(v) >> 24) + 128); });
        break;
    case SampleType::Int8:
        writeFrames<1>(source, frames, channels, destination,
                       [toInt](std::uint8_t* p, Value v) { p[0] = std::uint8_t(toInt(v) >> 24); });
        break;
    case SampleType::Int16LE:
        writeFrames<2>(source, frames, channels, destination, [toInt](std::uint8_t* p, Value v) {
            const std::int32_t x = toInt(v);
            p[0] = std::uint8_t(x >> 16);
            p[1] = std::uint8_t(x >> 24);
        });
        break;
    case SampleType::Int16BE:
        writeFrames<2>(source, frames, channels, destination, [toInt](std::uint8_t* p, Value v) {
            const std::int32_t x = toInt(v);
            p[0] = std::uint8_t(x >> 24);
            p[1] = std::uint8_t(x >> 16);
        });
        break;
    case SampleType::Int24LE:
        writeFrames<3>(source, frames, channels, destination, [toInt](std::uint8_t* p, Value v) {
            const std::int32_t x = toInt(v);
            p[0] = std::uint8_t(x >> 8);
            p[1] = std::uint8_t(x >> 16);
            p[2] = std::uint8_t(x >> 24);
        });
        break;
    case SampleType::Int24BE:
        writeFrames<3>(source, frames, channels, destination, [toInt](std::uint8_t* p, Value v) {
            const std::int32_t x = toInt(v);
            p[0] = std::uint8_t(x >> 24);
            p[1] = std::uint8_t(x >> 16);
            p[2] = std::uint8_t(x >> 8);
        });
        break;
    case SampleType::Int32LE:
        writeFrames<4>(source, frames, channels, destination,
                       [toInt](std::uint8_t* p, Value v) { putLe32(p, std::uint32_t(toInt(v))); });
        break;
    case SampleType::Int32BE:
        writeFrames<4>(source, frames, channels, destination,
                       [toInt](std::uint8_t* p, Value v) { putBe32(p, std::uint32_t(toInt(v))); });
        break;
    // Float types and values outside the enumeration write nothing here.
    default: break;
    }
}

// The integer source is already left-justified. Narrowing it in storeInt simply drops low bits,
// which rounds towards minus infinity.
constexpr auto identity = [](std::int32_t v) { return v; };

// floatToInt32 at 24 bits of four samples, right-justified: the same double steps in vectors.
inline __m128i fourTo24(__m128 x)
{
    // The 24-bit range is -8388608 to 8388607, so an input of 1.0 has to be clamped down by one
    // step.
    const __m128d scale = _mm_set1_pd(8388608.0), low = _mm_set1_pd(-8388608.0), high = _mm_set1_pd(8388607.0);
    // 1.5 × 2^52, the same rounding constant as in floatToInt32; the two must stay equal for
    // matching results.
    const __m128d shift = _mm_set1_pd(6755399441055744.0);
    const auto two = [&](__m128d v) {
        // max keeps its second operand and min its first where they are equal: the clamp's own ends.
        v = _mm_min_pd(_mm_max_pd(_mm_mul_pd(v, scale), low), high);
        // After the add and subtract the value is already whole, so the truncating conversion
        // changes nothing. The two results occupy the low half of the vector.
        return _mm_cvttpd_epi32(_mm_sub_pd(_mm_add_pd(v, shift), shift));
    };
    // The float-to-double conversion reads only the two low lanes, so the upper pair is moved down
    // for the second call; the two low halves are then joined in sample order.
    const __m128i both = _mm_unpacklo_epi64(two(_mm_cvtps_pd(x)), two(_mm_cvtps_pd(_mm_movehl_ps(x, x))));
    // The max above turns NaN into the lower limit, so without this mask NaN would come out as
    // negative full scale.
    return _mm_andnot_si128(_mm_castps_si128(_mm_cmpunord_ps(x, x)), both); // NaN gives 0
}

// Stereo floats as 24-bit little-endian frames, the mixdown's format, four frames at a time; returns the
// frames done. Each sample goes out as four bytes whose last the next sample overwrites, so the last
// sample of a group is stored as three.
std::int64_t stereoTo24(const float* left, const float* right, std::int64_t frames, std::uint8_t* p)
{
    // Rounds down to a multiple of four: 10 frames give 8, and fewer than four give 0.
    const std::int64_t whole = frames > 0 ? frames & ~std::int64_t(3) : 0;
    for (std::int64_t f = 0; f < whole; f += 4, p += 24) {
        const __m128i l = fourTo24(_mm_loadu_ps(left + f)), r = fourTo24(_mm_loadu_ps(right + f));
        alignas(16) std::int32_t v[8];
        // Interleaves the channels into frame order: l0 r0 l1 r1 here, l2 r2 l3 r3 in the next
        // store.
        _mm_store_si128(reinterpret_cast<__m128i*>(v), _mm_unpacklo_epi32(l, r));
        _mm_store_si128(reinterpret_cast<__m128i*>(v + 4), _mm_unpackhi_epi32(l, r));
        // The seventh store covers bytes 18 to 21 of the 24-byte group. An eighth of the same kind
        // would touch byte 24, past the end of the buffer in the last group.
        for (int k = 0; k < 7; ++k) {
            const std::uint32_t bytes = static_cast<std::uint32_t>(v[k]);
            // Puts the low three bytes first only on a little-endian host, which the caller checks
            // before choosing this path.
            std::memcpy(p + 3 * k, &bytes, 4);
        }
        const std::uint32_t last = static_cast<std::uint32_t>(v[7]);
        p[21] = std::uint8_t(last);
        p[22] = std::uint8_t(last >> 8);
        p[23] = std::uint8_t(last >> 16);
    }
    return whole;
}

} // namespace

int bytesPerSample(SampleType type)
{
    // Indexed by the numeric value of the enumerators, so the table follows their declaration
    // order; a new type needs an entry here and a higher bound below.
    static constexpr int table[] = {1, 1, 2, 2, 3, 3, 4, 4, 4, 4, 8, 8};
    const auto index = static_cast<unsigned>(type);
    return index < 12 ? table[index] : 0;
}

SampleType sampleTypeFor(int bytes, bool bigEndian, bool unsigned8)
{
    // Only integer types come out of this function, so a caller with float data must name the type
    // itself.
    switch (bytes) {
    case 1: return unsigned8 ? SampleType::UInt8 : SampleType::Int8;
    case 2: return bigEndian ? SampleType::Int16BE : SampleType::Int16LE;
    case 3: return bigEndian ? SampleType::Int24BE : SampleType::Int24LE;
    default: return bigEndian ? SampleType::Int32BE : SampleType::Int32LE;
    }
}

void pcmToInt(SampleType type, const void* source, std::int64_t frames, int channels, std::int32_t* const* destination)
{
    using P = const std::uint8_t*;
    // There is no default case: a value outside the enumeration leaves the destination untouched.
    switch (type) {
    case SampleType::UInt8:
        // Flipping the top bit equals subtracting 128: 0x80 becomes 0, 0xFF becomes 0x7F and 0x00
        // becomes the most negative value.
        readChannels<1>(source, frames, channels, destination,
                        [](P p) { return std::int32_t(std::uint32_t(p[0] ^ 0x80) << 24); });
        break;
    case SampleType::Int8:
        readChannels<1>(source, frames, channels, destination, [](P p) { return std::int32_t(std::uint32_t(p[0]) << 24); });
        break;
    case SampleType::Int16LE:
        // Moving the 16 bits to the top puts their sign bit at bit 31, so 0x8000 becomes
        // -2147483648 without a separate sign extension.
        readChannels<2>(source, frames, channels, destination, [](P p) { return std::int32_t(le16(p) << 16); });
        break;
    case SampleType::Int16BE:
        readChannels<2>(source, frames, channels, destination, [](P p) { return std::int32_t(be16(p) << 16); });
        break;
    case SampleType::Int24LE:
        readChannels<3>(source, frames, channels, destination, [](P p) {
            // The low eight bits stay zero, which makes the trip back through storeInt lossless.
            return std::int32_t(std::uint32_t(p[2]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[0]) << 8);
        });
        break;
    case SampleType::Int24BE:
        readChannels<3>(source, frames, channels, destination, [](P p) {
            return std::int32_t(std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8);
        });
        break;
    case SampleType::Int32LE:
        readChannels<4>(source, frames, channels, destination, [](P p) { return std::int32_t(le32(p)); });
        break;
    case SampleType::Int32BE:
        readChannels<4>(source, frames, channels, destination, [](P p) { return std::int32_t(be32(p)); });
        break;
    case SampleType::Float32LE:
        // The float widens to double exactly, so both float widths share one conversion.
        readChannels<4>(source, frames, channels, destination,
                        [](P p) { return floatSampleToInt(std::bit_cast<float>(le32(p))); });
        break;
    case SampleType::Float32BE:
        readChannels<4>(source, frames, channels, destination,
                        [](P p) { return floatSampleToInt(std::bit_cast<float>(be32(p))); });
        break;
    case SampleType::Float64LE:
        readChannels<8>(source, frames, channels, destination,
                        [](P p) { return floatSampleToInt(std::bit_cast<double>(le64(p))); });
        break;
    case SampleType::Float64BE:
        readChannels<8>(source, frames, channels, destination,
                        [](P p) { return floatSampleToInt(std::bit_cast<double>(be64(p))); });
        break;
    }
}

void pcmToFloat(SampleType type, const void* source, std::int64_t frames, int channels, float* const* destination)
{
    using P = const std::uint8_t*;
    switch (type) {
    case SampleType::UInt8:
        // The offset is removed in integer arithmetic, so 128 gives exactly 0.0.
        readChannels<1>(source, frames, channels, destination, [](P p) { return float(int(p[0]) - 128) * scale7; });
        break;
    case SampleType::Int8:
        readChannels<1>(source, frames, channels, destination, [](P p) { return float(std::int8_t(p[0])) * scale7; });
        break;
    case SampleType::Int16LE:
        // The cast to int16_t restores the sign that le16 leaves out; a float holds each 16-bit
        // value exactly.
        readChannels<2>(source, frames, channels, destination,
                        [](P p) { return float(std::int16_t(le16(p))) * scale15; });
        break;
    case SampleType::Int16BE:
        readChannels<2>(source, frames, channels, destination,
                        [](P p) { return float(std::int16_t(be16(p))) * scale15; });
        break;
    case SampleType::Int24LE:
        readChannels<3>(source, frames, channels, destination, [](P p) {
            // Left-justified, the 24 bits convert exactly; 2^-31 then gives the same value as 2^-23.
            return float(std::int32_t(std::uint32_t(p[2]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[0]) << 8))
                 * scale31;
        });
        break;
    case SampleType::Int24BE:
        readChannels<3>(source, frames, channels, destination, [](P p) {
            return float(std::int32_t(std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8))
                 * scale31;
        });
        break;
    case SampleType::Int32LE:
        // A float has 24 significant bits, so large 32-bit values are rounded: 2147483647 comes
        // out as exactly 1.0.
        readChannels<4>(source, frames, channels, destination,
                        [](P p) { return float(std::int32_t(le32(p))) * scale31; });
        break;
    case SampleType::Int32BE:
        readChannels<4>(source, frames, channels, destination,
                        [](P p) { return float(std::int32_t(be32(p))) * scale31; });
        break;
    case SampleType::Float32LE:
        // The bits are taken over as they are, so values beyond ±1.0 and NaN reach the caller
        // unclamped.
        readChannels<4>(source, frames, channels, destination, [](P p) { return std::bit_cast<float>(le32(p)); });
        break;
    case SampleType::Float32BE:
        readChannels<4>(source, frames, channels, destination, [](P p) { return std::bit_cast<float>(be32(p)); });
        break;
    case SampleType::Float64LE:
        readChannels<8>(source, frames, channels, destination,
                        [](P p) { return static_cast<float>(std::bit_cast<double>(le64(p))); });
        break;
    case SampleType::Float64BE:
        readChannels<8>(source, frames, channels, destination,
                        [](P p) { return static_cast<float>(std::bit_cast<double>(be64(p))); });
        break;
    }
}

void intToPcm(SampleType type, const std::int32_t* const* source, std::int64_t frames, int channels, void* destination)
{
    using P = std::uint8_t*;
    switch (type) {
    case SampleType::Float32LE:
        // Rounds to 24 significant bits as pcmToFloat does for 32-bit input, so the largest values
        // are stored as 1.0.
        writeFrames<4>(source, frames, channels, destination,
                       [](P p, std::int32_t v) { putLe32(p, std::bit_cast<std::uint32_t>(float(v) * scale31)); });
        break;
    case SampleType::Float32BE:
        writeFrames<4>(source, frames, channels, destination,
                       [](P p, std::int32_t v) { putBe32(p, std::bit_cast<std::uint32_t>(float(v) * scale31)); });
        break;
    case SampleType::Float64LE:
        writeFrames<8>(source, frames, channels, destination, [](P p, std::int32_t v) {
            // A double represents each 32-bit integer exactly, so pcmToInt recovers the same value
            // from it.
            putLe64(p, std::bit_cast<std::uint64_t>(double(v) * (1.0 / 2147483648.0)));
        });
        break;
    case SampleType::Float64BE:
        writeFrames<8>(source, frames, channels, destination, [](P p, std::int32_t v) {
            putBe64(p, std::bit_cast<std::uint64_t>(double(v) * (1.0 / 2147483648.0)));
        });
        break;
    // Takes the integer types; for a value outside the enumeration storeInt does nothing.
    default: storeInt(type, source, frames, channels, destination, identity); break;
    }
}

void floatToPcm(SampleType type, const float* const* source, std::int64_t frames, int channels, void* destination)
{
    using P = std::uint8_t*;
    switch (type) {
    case SampleType::Float32LE:
        if constexpr (std::endian::native == std::endian::little) {
            if (channels == 1) {
                // Mono floats on a little-endian host already have the stored layout, so the whole
                // block is copied at once.
                std::memcpy(destination, source[0], static_cast<std::size_t>(frames) * 4);
                break;
            }
        }
        writeFrames<4>(source, frames, channels, destination,
                       [](P p, float v) { putLe32(p, std::bit_cast<std::uint32_t>(v)); });
        break;
    case SampleType::Float32BE:
        writeFrames<4>(source, frames, channels, destination,
                       [](P p, float v) { putBe32(p, std::bit_cast<std::uint32_t>(v)); });
        break;
    case SampleType::Float64LE:
        writeFrames<8>(source, frames, channels, destination,
                       [](P p, float v) { putLe64(p, std::bit_cast<std::uint64_t>(double(v))); });
        break;
    case SampleType::Float64BE:
        writeFrames<8>(source, frames, channels, destination,
                       [](P p, float v) { putBe64(p, std::bit_cast<std::uint64_t>(double(v))); });
        break;
    default: {
        // Integer containers round and clamp at their own depth: 8, 16, 24 or 32 bits.
        const int depth = 8 * bytesPerSample(type);
        // The value is rounded at the target depth before it is left-justified, so the bits
        // storeInt drops are zero. At 8 bits, 0.5 becomes 64 << 24, which UInt8 stores as 192.
        const auto toInt = [depth](float v) { return floatToInt32(v, depth); };
        if (type == SampleType::Int24LE && channels == 2 && std::endian::native == std::endian::little) {
            // The vector path covers whole groups of four frames; at most three are left for
            // storeInt.
            const std::int64_t done = stereoTo24(source[0], source[1], frames, static_cast<P>(destination));
            const float* const rest[2] = {source[0] + done, source[1] + done};
            // Continues where the vectors stopped, at 2 channels × 3 bytes per frame: with 10
            // frames, 8 are done and the remaining two start at byte 48.
            storeInt(type, rest, frames - done, channels, static_cast<P>(destination) + done * 6, toInt);
            break;
        }
        storeInt(type, source, frames, channels, destination, toInt);
        break;
    }
    }
}

} // namespace pelorin
