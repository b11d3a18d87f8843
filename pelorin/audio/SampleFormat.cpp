#include "pelorin/audio/SampleFormat.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace pelorin {

namespace {

constexpr float kInt16Scale = 1.0f / 32768.0f;
constexpr float kInt24Scale = 1.0f / 8388608.0f;
constexpr double kInt32Scale = 1.0 / 2147483648.0;

constexpr float kInt16Max = 32767.0f;
constexpr float kInt24Max = 8388607.0f;
constexpr double kInt32Max = 2147483647.0;

// Above full scale clips to the maximum, below it to the negative maximum; NaN is silence rather than a
// full-scale click. `Real` is the precision the scaling is done in.
template <typename Real>
inline Real toInteger(float x, Real full)
{
    if (x > 1.0f)
        return full;
    if (!(x >= -1.0f))
        return x < -1.0f ? -full : Real(0);
    return static_cast<Real>(x) * full;
}

inline std::int32_t read24(const std::uint8_t* p)
{
    const std::uint32_t bits = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
                               | (static_cast<std::uint32_t>(p[2]) << 16);
    return static_cast<std::int32_t>(bits << 8) >> 8;
}

template <typename Sample, typename Convert>
void captureLoop(const std::uint8_t* source, int deviceChannels, std::uint32_t frames, float* destination,
                 int usedChannels, Convert convert)
{
    const int common = std::min(deviceChannels, usedChannels);
    const std::size_t stride = static_cast<std::size_t>(deviceChannels) * sizeof(Sample);
    for (std::uint32_t f = 0; f < frames; ++f) {
        const std::uint8_t* in = source + f * stride;
        float* out = destination + static_cast<std::size_t>(f) * static_cast<std::size_t>(usedChannels);
        for (int c = 0; c < common; ++c) {
            Sample s;
            std::memcpy(&s, in + static_cast<std::size_t>(c) * sizeof(Sample), sizeof(Sample));
            out[c] = convert(s);
        }
        for (int c = common; c < usedChannels; ++c)
            out[c] = 0.0f;
    }
}

// Writes one device sample per (frame, channel); `store` turns a float into the format's bytes at a pointer.
template <int Bytes, typename Store>
void renderLoop(const float* const* channels, int usedChannels, int deviceChannels, std::uint32_t frames,
                std::uint8_t* destination, Store store)
{
    const int common = std::min(deviceChannels, usedChannels);
    const std::size_t stride = static_cast<std::size_t>(deviceChannels) * Bytes;
    for (int c = 0; c < deviceChannels; ++c) {
        std::uint8_t* out = destination + static_cast<std::size_t>(c) * Bytes;
        if (c < common) {
            const float* in = channels[c];
            for (std::uint32_t f = 0; f < frames; ++f)
                store(in[f], out + f * stride);
        } else {
            for (std::uint32_t f = 0; f < frames; ++f)
                store(0.0f, out + f * stride);
        }
    }
}

#if defined(__x86_64__)
// Four frames of stereo at a time, with the same arithmetic as the scalar code: clamped to [-1, 1] with
// NaN as 0, scaled in single precision (double for 32 bits), rounded in the current mode (half to even).
inline __m128 clampUnit(__m128 x)
{
    // maxps returns its second operand when one is NaN: NaN survives to be masked out.
    const __m128 clamped = _mm_min_ps(_mm_set1_ps(1.0f), _mm_max_ps(_mm_set1_ps(-1.0f), x));
    return _mm_and_ps(clamped, _mm_cmpord_ps(x, x));
}

inline __m128i scaleToInt(__m128 x, float full)
{
    return _mm_cvtps_epi32(_mm_mul_ps(clampUnit(x), _mm_set1_ps(full)));
}

inline __m128i scaleToInt32(__m128 x)
{
    const __m128 clamped = clampUnit(x);
    const __m128d full = _mm_set1_pd(kInt32Max);
    const __m128i low = _mm_cvtpd_epi32(_mm_mul_pd(_mm_cvtps_pd(clamped), full));
    const __m128i high = _mm_cvtpd_epi32(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(clamped, clamped)), full));
    return _mm_unpacklo_epi64(low, high);
}

// Converts whole groups of four frames and returns how many frames it did.
template <int format>
std::uint32_t renderStereoSse(const float* left, const float* right, std::uint32_t frames, std::uint8_t* out)
{
    const std::uint32_t groups = frames / 4 * 4;
    for (std::uint32_t f = 0; f < groups; f += 4) {
        const __m128 l = _mm_loadu_ps(left + f);
        const __m128 r = _mm_loadu_ps(right + f);
        const __m128 first = _mm_unpacklo_ps(l, r);
        const __m128 second = _mm_unpackhi_ps(l, r);
        switch (format) {
        case sampleFloat32:
            _mm_storeu_ps(reinterpret_cast<float*>(out) + 2 * f, first);
            _mm_storeu_ps(reinterpret_cast<float*>(out) + 2 * f + 4, second);
            break;
        case sampleInt16:
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * f),
                             _mm_packs_epi32(scaleToInt(first, kInt16Max), scaleToInt(second, kInt16Max)));
            break;
        case sampleInt32:
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * f), scaleToInt32(first));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * f + 16), scaleToInt32(second));
            break;
        case sampleInt24: {
            alignas(16) std::int32_t values[8];
            _mm_store_si128(reinterpret_cast<__m128i*>(values), scaleToInt(first, kInt24Max));
            _mm_store_si128(reinterpret_cast<__m128i*>(values + 4), scaleToInt(second, kInt24Max));
            std::uint8_t* p = out + 6 * f;
            for (const std::int32_t v : values) {
                const auto u = static_cast<std::uint32_t>(v);
                p[0] = static_cast<std::uint8_t>(u);
                p[1] = static_cast<std::uint8_t>(u >> 8);
                p[2] = static_cast<std::uint8_t>(u >> 16);
                p += 3;
            }
            break;
        }
        default: return 0;
        }
    }
    return groups;
}

// The same with eight frames at a time, on processors that have AVX2.
__attribute__((target("avx2"))) inline __m256 clampKeepingNaN(__m256 x)
{
    // minps and maxps return their second operand when one is NaN.
    return _mm256_max_ps(_mm256_set1_ps(-1.0f), _mm256_min_ps(_mm256_set1_ps(1.0f), x));
}

// Four clamped samples to 32-bit integers through double precision.
__attribute__((target("avx2"))) inline __m128i scaleToInt32Avx(__m128 four)
{
    return _mm256_cvtpd_epi32(_mm256_mul_pd(_mm256_cvtps_pd(four), _mm256_set1_pd(kInt32Max)));
}

template <int format>
__attribute__((target("avx2"))) std::uint32_t renderStereoAvx2(const float* left, const float* right,
                                                                std::uint32_t frames, std::uint8_t* out)
{
    // The 24-bit stores reach past their group: keep at least one frame after the last one.
    const std::uint32_t groups = format == sampleInt24 ? (frames > 8 ? (frames - 1) / 8 * 8 : 0) : frames / 8 * 8;
    for (std::uint32_t f = 0; f < groups; f += 8) {
        const __m256 l = _mm256_loadu_ps(left + f);
        const __m256 r = _mm256_loadu_ps(right + f);
        if constexpr (format == sampleFloat32) {
            const __m256 low = _mm256_unpacklo_ps(l, r);
            const __m256 high = _mm256_unpackhi_ps(l, r);
            const __m256 first = _mm256_permute2f128_ps(low, high, 0x20);  // frames f to f + 3
            const __m256 second = _mm256_permute2f128_ps(low, high, 0x31); // frames f + 4 to f + 7
            _mm256_storeu_ps(reinterpret_cast<float*>(out) + 2 * f, first);
            _mm256_storeu_ps(reinterpret_cast<float*>(out) + 2 * f + 8, second);
        } else if constexpr (format == sampleInt16) {
            // Channels converted apart and interleaved as 16-bit words within each half, which already
            // holds frames f to f + 3 and f + 4 to f + 7. A NaN converts to the integer minimum, which no
            // clamped sample reaches (the range is symmetric), so that value is turned into silence.
            const __m256 full = _mm256_set1_ps(kInt16Max);
            const __m256i a = _mm256_cvtps_epi32(_mm256_mul_ps(clampKeepingNaN(l), full));
            const __m256i b = _mm256_cvtps_epi32(_mm256_mul_ps(clampKeepingNaN(r), full));
            const __m256i words = _mm256_packs_epi32(a, b); // l0-3 r0-3 | l4-7 r4-7
            const __m256i interleave = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,
                                                        0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
            const __m256i frames16 = _mm256_shuffle_epi8(words, interleave);
            const __m256i nan = _mm256_cmpeq_epi16(frames16, _mm256_set1_epi16(std::numeric_limits<std::int16_t>::min()));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * f), _mm256_andnot_si256(nan, frames16));
        } else if constexpr (format == sampleInt32) {
            // NaN masked to 0 before the conversions: one mask for eight samples.
            const __m256 cl = _mm256_and_ps(clampKeepingNaN(l), _mm256_cmp_ps(l, l, _CMP_ORD_Q));
            const __m256 cr = _mm256_and_ps(clampKeepingNaN(r), _mm256_cmp_ps(r, r, _CMP_ORD_Q));
            const __m128i lowLeft = scaleToInt32Avx(_mm256_castps256_ps128(cl));
            const __m128i highLeft = scaleToInt32Avx(_mm256_extractf128_ps(cl, 1));
            const __m128i lowRight = scaleToInt32Avx(_mm256_castps256_ps128(cr));
            const __m128i highRight = scaleToInt32Avx(_mm256_extractf128_ps(cr, 1));
            auto* p = reinterpret_cast<__m128i*>(out + 8 * f);
            _mm_storeu_si128(p, _mm_unpacklo_epi32(lowLeft, lowRight));
            _mm_storeu_si128(p + 1, _mm_unpackhi_epi32(lowLeft, lowRight));
            _mm_storeu_si128(p + 2, _mm_unpacklo_epi32(highLeft, highRight));
            _mm_storeu_si128(p + 3, _mm_unpackhi_epi32(highLeft, highRight));
        } else {
            // Packed 24-bit: three low bytes of each sample. Each 16-byte store writes four bytes past its
            // 12, which the next store (or the next group) overwrites; the caller keeps the last group out.
            const __m256 full = _mm256_set1_ps(kInt24Max);
            const __m256i minimum = _mm256_set1_epi32(std::numeric_limits<std::int32_t>::min());
            __m256i a = _mm256_cvtps_epi32(_mm256_mul_ps(clampKeepingNaN(l), full));
            __m256i b = _mm256_cvtps_epi32(_mm256_mul_ps(clampKeepingNaN(r), full));
            a = _mm256_andnot_si256(_mm256_cmpeq_epi32(a, minimum), a);
            b = _mm256_andnot_si256(_mm256_cmpeq_epi32(b, minimum), b);
            const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                                  0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
            const __m256i first = _mm256_shuffle_epi8(_mm256_unpacklo_epi32(a, b), pack);  // frames 0-1 | 4-5
            const __m256i second = _mm256_shuffle_epi8(_mm256_unpackhi_epi32(a, b), pack); // frames 2-3 | 6-7
            std::uint8_t* p = out + 6 * f;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(first));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 12), _mm256_castsi256_si128(second));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 24), _mm256_extracti128_si256(first, 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 36), _mm256_extracti128_si256(second, 1));
        }
    }
    return groups;
}

// The zero-masking forms throughout: the plain ones start from an undefined vector, which this compiler
// reports as maybe uninitialised. With a full mask they are the same instructions.
constexpr __mmask16 kAll16 = 0xFFFF;
constexpr __mmask8 kAll8 = 0xFF;

// Sixteen samples clamped to [-1, 1], NaN as 0.
__attribute__((target("avx512f"))) inline __m512 clampUnitAvx512(__m512 x)
{
    const __mmask16 ordered = _mm512_cmp_ps_mask(x, x, _CMP_ORD_Q);
    return _mm512_maskz_max_ps(ordered, _mm512_set1_ps(-1.0f), _mm512_maskz_min_ps(kAll16, _mm512_set1_ps(1.0f), x));
}

// Eight clamped samples to 32-bit integers through double precision.
__attribute__((target("avx512f"))) inline __m256i scaleToInt32Avx512(__m256 eight)
{
    const __m512d scaled = _mm512_mul_pd(_mm512_maskz_cvtps_pd(kAll8, eight), _mm512_set1_pd(kInt32Max));
    return _mm512_maskz_cvtpd_epi32(kAll8, scaled);
}

template <int index>
__attribute__((target("avx512f"))) inline __m256 halfOf(__m512 x)
{
    return _mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(0xF, _mm512_castps_pd(x), index));
}

// 32-bit output sixteen frames at a time where AVX-512 is present: the same double-precision arithmetic as
// above, but interleaved as floats first so that each conversion writes eight finished samples.
__attribute__((target("avx512f"))) std::uint32_t renderStereoInt32Avx512(const float* left, const float* right,
                                                                         std::uint32_t frames, std::uint8_t* out)
{
    const std::uint32_t groups = frames / 16 * 16;
    const __m512i first = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const __m512i second = _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    for (std::uint32_t f = 0; f < groups; f += 16) {
        const __m512 l = clampUnitAvx512(_mm512_loadu_ps(left + f));
        const __m512 r = clampUnitAvx512(_mm512_loadu_ps(right + f));
        const __m512 a = _mm512_permutex2var_ps(l, first, r);  // frames f to f + 7
        const __m512 b = _mm512_permutex2var_ps(l, second, r); // frames f + 8 to f + 15
        auto* p = reinterpret_cast<__m256i*>(out + 8 * f);
        _mm256_storeu_si256(p, scaleToInt32Avx512(halfOf<0>(a)));
        _mm256_storeu_si256(p + 1, scaleToInt32Avx512(halfOf<1>(a)));
        _mm256_storeu_si256(p + 2, scaleToInt32Avx512(halfOf<0>(b)));
        _mm256_storeu_si256(p + 3, scaleToInt32Avx512(halfOf<1>(b)));
    }
    return groups;
}

bool hasAvx2()
{
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
}

bool hasAvx512()
{
    static const bool available = __builtin_cpu_supports("avx512f");
    return available;
}
#endif

} // namespace

int bytesPerSample(int formatCode)
{
    switch (formatCode) {
    case sampleInt16: return 2;
    case sampleInt24: return 3;
    default: return 4;
    }
}

void captureToFloat(const void* source, int formatCode, int deviceChannels, std::uint32_t frames, float* destination,
                    int usedChannels)
{
    if (usedChannels <= 0 || frames == 0)
        return;
    if (source == nullptr || deviceChannels <= 0) {
        std::memset(destination, 0, sizeof(float) * frames * static_cast<std::size_t>(usedChannels));
        return;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(source);
    switch (formatCode) {
    case sampleFloat32:
        captureLoop<float>(bytes, deviceChannels, frames, destination, usedChannels, [](float s) { return s; });
        break;
    case sampleInt16:
        captureLoop<std::int16_t>(bytes, deviceChannels, frames, destination, usedChannels,
                                  [](std::int16_t s) { return static_cast<float>(s) * kInt16Scale; });
        break;
    case sampleInt32:
        captureLoop<std::int32_t>(bytes, deviceChannels, frames, destination, usedChannels,
                                  [](std::int32_t s) { return static_cast<float>(static_cast<double>(s) * kInt32Scale); });
        break;
    case sampleInt24: {
        const int common = std::min(deviceChannels, usedChannels);
        const std::size_t stride = static_cast<std::size_t>(deviceChannels) * 3;
        for (std::uint32_t f = 0; f < frames; ++f) {
            const std::uint8_t* in = bytes + f * stride;
            float* out = destination + static_cast<std::size_t>(f) * static_cast<std::size_t>(usedChannels);
            for (int c = 0; c < common; ++c)
                out[c] = static_cast<float>(read24(in + 3 * c)) * kInt24Scale;
            for (int c = common; c < usedChannels; ++c)
                out[c] = 0.0f;
        }
        break;
    }
    default:
        std::memset(destination, 0, sizeof(float) * frames * static_cast<std::size_t>(usedChannels));
        break;
    }
}

namespace {

// Any channel layout, one sample at a time.
template <typename Sample, typename Convert>
void renderSamples(const float* const* channels, int usedChannels, int deviceChannels, std::uint32_t frames,
                   std::uint8_t* out, Convert convert)
{
    renderLoop<sizeof(Sample)>(channels, usedChannels, deviceChannels, frames, out, [&](float x, std::uint8_t* p) {
        const Sample s = convert(x);
        std::memcpy(p, &s, sizeof s);
    });
}

void renderGeneral(const float* const* channels, int usedChannels, int formatCode, int deviceChannels,
                   std::uint32_t frames, std::uint8_t* out)
{
    switch (formatCode) {
    case sampleFloat32:
        renderSamples<float>(channels, usedChannels, deviceChannels, frames, out, [](float x) { return x; });
        break;
    case sampleInt16:
        renderSamples<std::int16_t>(channels, usedChannels, deviceChannels, frames, out, [](float x) {
            return static_cast<std::int16_t>(std::lrint(toInteger(x, kInt16Max)));
        });
        break;
    case sampleInt24:
        renderLoop<3>(channels, usedChannels, deviceChannels, frames, out, [](float x, std::uint8_t* p) {
            const auto s = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lrint(toInteger(x, kInt24Max))));
            p[0] = static_cast<std::uint8_t>(s);
            p[1] = static_cast<std::uint8_t>(s >> 8);
            p[2] = static_cast<std::uint8_t>(s >> 16);
        });
        break;
    case sampleInt32:
        renderSamples<std::int32_t>(channels, usedChannels, deviceChannels, frames, out, [](float x) {
            return static_cast<std::int32_t>(std::lrint(toInteger(x, kInt32Max)));
        });
        break;
    default:
        std::memset(out, 0, frames * static_cast<std::size_t>(deviceChannels) * 4);
        break;
    }
}

} // namespace

void floatToRender(const float* const* channels, int usedChannels, int formatCode, int deviceChannels,
                   std::uint32_t frames, void* destination)
{
    if (deviceChannels <= 0 || frames == 0)
        return;
    auto* out = static_cast<std::uint8_t*>(destination);
    std::uint32_t done = 0;
#if defined(__x86_64__)
    if (deviceChannels == 2 && usedChannels >= 2) {
        const float* left = channels[0];
        const float* right = channels[1];
        switch (formatCode) {
        case sampleFloat32:
            done = hasAvx2() ? renderStereoAvx2<sampleFloat32>(left, right, frames, out)
                             : renderStereoSse<sampleFloat32>(left, right, frames, out);
            break;
        case sampleInt16:
            done = hasAvx2() ? renderStereoAvx2<sampleInt16>(left, right, frames, out)
                             : renderStereoSse<sampleInt16>(left, right, frames, out);
            break;
        case sampleInt24:
            done = hasAvx2() ? renderStereoAvx2<sampleInt24>(left, right, frames, out)
                             : renderStereoSse<sampleInt24>(left, right, frames, out);
            break;
        case sampleInt32:
            if (hasAvx512())
                done = renderStereoInt32Avx512(left, right, frames, out);
            done += hasAvx2() ? renderStereoAvx2<sampleInt32>(left + done, right + done, frames - done, out + 8 * done)
                              : renderStereoSse<sampleInt32>(left + done, right + done, frames - done, out + 8 * done);
            break;
        default: break;
        }
    }
#endif
    if (done == frames)
        return;
    // What the vector code left: the last few frames, or everything for other layouts.
    const float* rest[2] = {nullptr, nullptr};
    const float* const* from = channels;
    if (done > 0) {
        rest[0] = channels[0] + done;
        rest[1] = channels[1] + done;
        from = rest;
    }
    renderGeneral(from, usedChannels, formatCode, deviceChannels, frames - done,
                  out + static_cast<std::size_t>(done) * static_cast<std::size_t>(deviceChannels)
                            * static_cast<std::size_t>(bytesPerSample(formatCode)));
}

std::string failureText(std::string_view operation, long resultCode)
{
    return fmt::format("{} failed (0x{:08X})", operation, static_cast<std::uint32_t>(resultCode));
}

} // namespace pelorin
