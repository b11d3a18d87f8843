#include "audio/MixSnapshot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <numbers>

namespace lirvo::mix {

namespace {

constexpr int kBlock = MixSnapshot::kBlock;
constexpr std::uint64_t kPageFrames = AudioStream::pageFrames;
// Fractions below this read the sample itself, so integer positions are bit-exact.
const double kIntegerFraction = static_cast<double>(1e-6f);
// Frames beyond this cannot be represented exactly; positions past it are treated as out of range.
constexpr double kMaxFrame = 9.0e18;
// Four samples at a time, positions are truncated to 32-bit integers.
constexpr double kMaxVectorFrame = 2147483000.0;
// Offline, a source not read for this many blocks gives up its own pages.
constexpr std::uint64_t kIdleBlocks = 64;

std::int64_t frameOf(double seconds, double fps)
{
    const double f = std::floor(seconds * fps);
    if (!(f > -kMaxFrame))
        return f < 0 ? static_cast<std::int64_t>(-kMaxFrame) : 0; // -inf or NaN
    return static_cast<std::int64_t>(std::min(f, kMaxFrame));
}

// The page of the frame being read, and the direction the read is travelling for read-ahead.
struct PageCursor {
    const AudioData& source;
    int direction;
    StreamPages* own = nullptr; // offline reads of a streamed source; null reads through the shared pool
    std::uint64_t page = ~std::uint64_t(0);
    const float* left = nullptr;
    const float* right = nullptr;

    const float* fetch(int channel, std::uint64_t index) const
    {
        return own != nullptr ? own->page(channel, index) : source.pagePointer(channel, index);
    }

    void moveTo(std::uint64_t index)
    {
        page = index;
        left = fetch(0, index);
        right = fetch(1, index);
        if (source.stream != nullptr && own == nullptr) {
            // Ahead in the direction of travel: backwards play needs the pages before this one.
            const std::uint64_t pages = source.stream->numPages();
            for (int k = 1; k <= 2; ++k) {
                const auto ahead = static_cast<std::int64_t>(index) + direction * k;
                if (ahead >= 0 && static_cast<std::uint64_t>(ahead) < pages)
                    source.stream->prefetch(static_cast<std::uint64_t>(ahead));
            }
        }
    }

    // A neighbour's samples, 0 when its page is not in memory.
    void neighbour(std::uint64_t frame, float& l, float& r) const
    {
        const std::uint64_t p = frame / kPageFrames, i = frame % kPageFrames;
        const float* pl = p == page ? left : fetch(0, p);
        const float* pr = p == page ? right : fetch(1, p);
        l = pl != nullptr ? pl[i] : 0.0f;
        r = pr != nullptr ? pr[i] : 0.0f;
    }
};

bool hasAvx2()
{
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
}

float cubic(float ym1, float y0, float y1, float y2, float t)
{
    const float c1 = 0.5f * (y1 - ym1);
    const float c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
    const float c3 = 0.5f * (y2 - ym1) + 1.5f * (y0 - y1);
    return ((c3 * t + c2) * t + c1) * t + y0;
}

float envelope(const MixClip& m, double t)
{
    double env = 1.0;
    if (t < m.fadeInEnd && m.fadeInEnd > m.fadeInStart) {
        const double w = std::clamp((t - m.fadeInStart) / (m.fadeInEnd - m.fadeInStart), 0.0, 1.0);
        env = m.fadeInPower ? std::sin(w * std::numbers::pi / 2) : w;
    }
    if (m.fadeOutStart < m.fadeOutEnd && t > m.fadeOutStart) {
        const double w = std::clamp((t - m.fadeOutStart) / (m.fadeOutEnd - m.fadeOutStart), 0.0, 1.0);
        env *= m.fadeOutPower ? std::cos(w * std::numbers::pi / 2) : 1.0 - w;
    }
    return static_cast<float>(env);
}

// Positions are monotonic in the sample index (each step of their arithmetic is), so the first and last
// sample of a block bound every sample between.
double sourcePosition(const MixClip& m, double t, double rate)
{
    return ((t - m.origin) * m.speed + m.sourceIn) * rate;
}

// The four-tap cubic of `cubic` on four samples at once.
__m128 cubicFour(__m128 ym1, __m128 y0, __m128 y1, __m128 y2, __m128 t)
{
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 c1 = _mm_mul_ps(half, _mm_sub_ps(y1, ym1));
    const __m128 c2 = _mm_sub_ps(_mm_add_ps(_mm_sub_ps(ym1, _mm_mul_ps(_mm_set1_ps(2.5f), y0)),
                                            _mm_mul_ps(_mm_set1_ps(2.0f), y1)),
                                 _mm_mul_ps(half, y2));
    const __m128 c3 = _mm_add_ps(_mm_mul_ps(half, _mm_sub_ps(y2, ym1)),
                                 _mm_mul_ps(_mm_set1_ps(1.5f), _mm_sub_ps(y0, y1)));
    return _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(c3, t), c2), t), c1), t), y0);
}

// The samples of `readInside` past its fades four at a time, as the loop there computes each one; returns
// how many it did (a multiple of four).
int readFour(const MixClip& m, double x, int count, double ratio, float gain, float panL, float panR,
             std::uint64_t base, const float* pl, const float* pr, float* outL, float* outR)
{
    const double rate = m.source->sampleRate;
    const __m128d vx = _mm_set1_pd(x), vRatio = _mm_set1_pd(ratio), origin = _mm_set1_pd(m.origin);
    const __m128d speed = _mm_set1_pd(m.speed), in = _mm_set1_pd(m.sourceIn), vRate = _mm_set1_pd(rate);
    const __m128d roundUp = _mm_set1_pd(1.0 - kIntegerFraction), exact = _mm_set1_pd(kIntegerFraction);
    const __m128i vBase = _mm_set1_epi32(static_cast<int>(base));
    const __m128 gl = _mm_set1_ps(gain), gr = _mm_set1_ps(gain), sl = _mm_set1_ps(panL), sr = _mm_set1_ps(panR);
    const int whole = count & ~3;
    for (int i = 0; i < whole; i += 4) {
        __m128i at[2];
        __m128 frac[2], onSample[2];
        for (int half = 0; half < 2; ++half) {
            const __m128d index = _mm_set_pd(i + 2 * half + 1, i + 2 * half);
            const __m128d t = _mm_add_pd(vx, _mm_mul_pd(index, vRatio));
            const __m128d h = _mm_mul_pd(_mm_add_pd(_mm_mul_pd(_mm_sub_pd(t, origin), speed), in), vRate);
            __m128i l = _mm_cvttpd_epi32(h);
            __m128d f = _mm_sub_pd(h, _mm_cvtepi32_pd(l));
            const __m128d up = _mm_cmpgt_pd(f, roundUp);
            // A true mask is -1 in both halves; its low 32-bit words, gathered, count one up.
            l = _mm_sub_epi32(l, _mm_shuffle_epi32(_mm_castpd_si128(up), _MM_SHUFFLE(3, 3, 2, 0)));
            f = _mm_andnot_pd(up, f);
            at[half] = _mm_sub_epi32(l, vBase);
            frac[half] = _mm_cvtpd_ps(f);
            onSample[half] = _mm_castpd_ps(_mm_cmplt_pd(f, exact));
        }
        alignas(16) std::int32_t idx[4];
        _mm_storel_epi64(reinterpret_cast<__m128i*>(idx), at[0]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(idx + 2), at[1]);
        const __m128 tf = _mm_movelh_ps(frac[0], frac[1]);
        const __m128 take = _mm_shuffle_ps(onSample[0], onSample[1], _MM_SHUFFLE(2, 0, 2, 0));
        for (int channel = 0; channel < 2; ++channel) {
            const float* p = channel == 0 ? pl : pr;
            __m128 r0 = _mm_loadu_ps(p + idx[0] - 1), r1 = _mm_loadu_ps(p + idx[1] - 1);
            __m128 r2 = _mm_loadu_ps(p + idx[2] - 1), r3 = _mm_loadu_ps(p + idx[3] - 1);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3); // r0 … r3: the taps before, at, after and two after
            const __m128 y = _mm_or_ps(_mm_and_ps(take, r1), _mm_andnot_ps(take, cubicFour(r0, r1, r2, r3, tf)));
            float* out = channel == 0 ? outL : outR;
            _mm_storeu_ps(out + i, _mm_mul_ps(_mm_mul_ps(y, channel == 0 ? gl : gr), channel == 0 ? sl : sr));
        }
    }
    return whole;
}

// `cubicFour` on eight samples.
__attribute__((target("avx2"))) __m256 cubicEight(__m256 ym1, __m256 y0, __m256 y1, __m256 y2, __m256 t)
{
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 c1 = _mm256_mul_ps(half, _mm256_sub_ps(y1, ym1));
    const __m256 c2 = _mm256_sub_ps(_mm256_add_ps(_mm256_sub_ps(ym1, _mm256_mul_ps(_mm256_set1_ps(2.5f), y0)),
                                                  _mm256_mul_ps(_mm256_set1_ps(2.0f), y1)),
                                    _mm256_mul_ps(half, y2));
    const __m256 c3 = _mm256_add_ps(_mm256_mul_ps(half, _mm256_sub_ps(y2, ym1)),
                                    _mm256_mul_ps(_mm256_set1_ps(1.5f), _mm256_sub_ps(y0, y1)));
    return _mm256_add_ps(
        _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(c3, t), c2), t), c1), t), y0);
}

// The four taps of eight samples, each sample's frame at `idx` (the second tap): eight loads, transposed.
__attribute__((target("avx2"))) inline void gatherTaps(const float* p, const std::int32_t* idx, __m256& ym1,
                                                       __m256& y0, __m256& y1, __m256& y2)
{
    __m128 a0 = _mm_loadu_ps(p + idx[0] - 1), a1 = _mm_loadu_ps(p + idx[1] - 1);
    __m128 a2 = _mm_loadu_ps(p + idx[2] - 1), a3 = _mm_loadu_ps(p + idx[3] - 1);
    __m128 b0 = _mm_loadu_ps(p + idx[4] - 1), b1 = _mm_loadu_ps(p + idx[5] - 1);
    __m128 b2 = _mm_loadu_ps(p + idx[6] - 1), b3 = _mm_loadu_ps(p + idx[7] - 1);
    _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
    _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
    ym1 = _mm256_set_m128(b0, a0), y0 = _mm256_set_m128(b1, a1);
    y1 = _mm256_set_m128(b2, a2), y2 = _mm256_set_m128(b3, a3);
}

// `readFour` eight samples at a time where the processor has AVX2, lane for lane the same arithmetic.
__attribute__((target("avx2"))) int readEight(const MixClip& m, double x, int count, double ratio, float gain,
                                              float panL, float panR, std::uint64_t base, const float* pl,
                                              const float* pr, float* outL, float* outR)
{
    const double rate = m.source->sampleRate;
    const __m256d vx = _mm256_set1_pd(x), vRatio = _mm256_set1_pd(ratio), origin = _mm256_set1_pd(m.origin);
    const __m256d speed = _mm256_set1_pd(m.speed), in = _mm256_set1_pd(m.sourceIn), vRate = _mm256_set1_pd(rate);
    const __m256d roundUp = _mm256_set1_pd(1.0 - kIntegerFraction), exact = _mm256_set1_pd(kIntegerFraction);
    const __m128i vBase = _mm_set1_epi32(static_cast<int>(base));
    const __m256 g = _mm256_set1_ps(gain), sl = _mm256_set1_ps(panL), sr = _mm256_set1_ps(panR);
    const __m256d step = _mm256_set_pd(3, 2, 1, 0);
    const int whole = count & ~7;
    for (int i = 0; i < whole; i += 8) {
        alignas(16) std::int32_t idx[8];
        __m128 frac[2], onSample[2];
        for (int half = 0; half < 2; ++half) {
            const __m256d index = _mm256_add_pd(_mm256_set1_pd(i + 4 * half), step); // whole numbers: exact
            const __m256d t = _mm256_add_pd(vx, _mm256_mul_pd(index, vRatio));
            const __m256d h =
                _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(t, origin), speed), in), vRate);
            __m128i l = _mm256_cvttpd_epi32(h);
            __m256d f = _mm256_sub_pd(h, _mm256_cvtepi32_pd(l));
            const __m256d up = _mm256_cmp_pd(f, roundUp, _CMP_GT_OQ);
            l = _mm_add_epi32(l, _mm256_cvtpd_epi32(_mm256_and_pd(up, _mm256_set1_pd(1.0)))); // one up where set
            f = _mm256_andnot_pd(up, f);
            _mm_store_si128(reinterpret_cast<__m128i*>(idx + 4 * half), _mm_sub_epi32(l, vBase));
            frac[half] = _mm256_cvtpd_ps(f);
            onSample[half] = _mm256_cvtpd_ps(_mm256_and_pd(_mm256_cmp_pd(f, exact, _CMP_LT_OQ), _mm256_set1_pd(1.0)));
        }
        const __m256 tf = _mm256_set_m128(frac[1], frac[0]);
        const __m256 take = _mm256_cmp_ps(_mm256_set_m128(onSample[1], onSample[0]), _mm256_setzero_ps(), _CMP_NEQ_OQ);
        for (int channel = 0; channel < 2; ++channel) {
            __m256 ym1, y0, y1, y2;
            gatherTaps(channel == 0 ? pl : pr, idx, ym1, y0, y1, y2);
            const __m256 y = _mm256_blendv_ps(cubicEight(ym1, y0, y1, y2, tf), y0, take);
            float* out = channel == 0 ? outL : outR;
            _mm256_storeu_ps(out + i, _mm256_mul_ps(_mm256_mul_ps(y, g), channel == 0 ? sl : sr));
        }
    }
    return whole;
}

bool hasAvx512()
{
    static const bool available = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
    return available;
}

// `readEight` where the processor has AVX-512, lane for lane the same arithmetic (the file is built without
// contraction into fused multiply-adds, which AVX-512 would otherwise allow). The positions of a stretch
// are worked out first, so that no load waits on their long arithmetic; and the taps of eight samples
// usually lie within sixteen frames, so two loads and a two-source permute per tap pick them out in place
// of eight loads and their transposes. `extent` frames are readable from `pl` and `pr`.
__attribute__((target("avx2,avx512f,avx512vl"))) int readEightWindowed(const MixClip& m, double x, int count,
                                                                      double ratio, float gain, float panL,
                                                                      float panR, std::uint64_t base,
                                                                      std::uint64_t extent, const float* pl,
                                                                      const float* pr, float* outL, float* outR)
{
    // The window's sixteen frames start at the tap before the lowest position and end with the two after
    // the highest, so the positions of eight samples may span twelve frames.
    constexpr int kWindow = 16, kSpan = kWindow - 4;
    constexpr int kStretch = 256; // samples whose positions are worked out ahead
    constexpr __mmask8 kAll = 0xFF;
    const double rate = m.source->sampleRate;
    const __m512d vx = _mm512_set1_pd(x), vRatio = _mm512_set1_pd(ratio), origin = _mm512_set1_pd(m.origin);
    const __m512d speed = _mm512_set1_pd(m.speed), in = _mm512_set1_pd(m.sourceIn), vRate = _mm512_set1_pd(rate);
    const __m512d roundUp = _mm512_set1_pd(1.0 - kIntegerFraction), exact = _mm512_set1_pd(kIntegerFraction);
    const __m512d step = _mm512_set_pd(7, 6, 5, 4, 3, 2, 1, 0);
    const __m256i vBase = _mm256_set1_epi32(static_cast<int>(base)), one = _mm256_set1_epi32(1);
    const __m256i two = _mm256_set1_epi32(2), three = _mm256_set1_epi32(3), span = _mm256_set1_epi32(kSpan);
    const __m256 g = _mm256_set1_ps(gain), sl = _mm256_set1_ps(panL), sr = _mm256_set1_ps(panR);
    const int whole = count & ~7;
    // Frames read this far ahead in the direction of travel are asked for, so that they are in the cache by
    // the time they are read: a source page is written long before it is read, so it has left the cache.
    constexpr std::int64_t kAhead = 256;
    const std::int64_t ahead = m.speed * ratio < 0 ? -kAhead : kAhead;
    alignas(32) std::int32_t at[kStretch];
    alignas(32) float frac[kStretch];
    __mmask8 onSample[kStretch / 8];
    for (int from = 0; from < whole; from += kStretch) {
        const int to = std::min(whole, from + kStretch);
        for (int i = from; i < to; i += 8) {
            const __m512d index = _mm512_add_pd(_mm512_set1_pd(i), step); // whole numbers: exact
            const __m512d t = _mm512_add_pd(vx, _mm512_mul_pd(index, vRatio));
            const __m512d h =
                _mm512_mul_pd(_mm512_add_pd(_mm512_mul_pd(_mm512_sub_pd(t, origin), speed), in), vRate);
            // The masked forms with every lane set: the plain ones trip a false uninitialised warning in GCC 12.
            __m256i l = _mm512_maskz_cvttpd_epi32(kAll, h);
            __m512d f = _mm512_sub_pd(h, _mm512_maskz_cvtepi32_pd(kAll, l));
            const __mmask8 up = _mm512_cmp_pd_mask(f, roundUp, _CMP_GT_OQ);
            l = _mm256_mask_add_epi32(l, up, l, one);
            f = _mm512_maskz_mov_pd(static_cast<__mmask8>(~up), f);
            _mm256_store_si256(reinterpret_cast<__m256i*>(at + i - from), _mm256_sub_epi32(l, vBase));
            _mm256_store_ps(frac + i - from, _mm512_maskz_cvtpd_ps(kAll, f));
            onSample[(i - from) / 8] = _mm512_cmp_pd_mask(f, exact, _CMP_LT_OQ);
        }
        for (int i = from; i < to; i += 8) {
            const std::int32_t* idx = at + i - from;
            const __m256 tf = _mm256_load_ps(frac + i - from);
            const __mmask8 take = onSample[(i - from) / 8];
            // Positions run one way, so the lowest is at one end; a lane outside the window is caught below.
            const std::int32_t low = std::min(idx[0], idx[7]);
            const __m256i rel = _mm256_sub_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(idx)),
                                                 _mm256_set1_epi32(low));
            const bool fits = _mm256_cmp_epu32_mask(rel, span, _MM_CMPINT_LE) == kAll &&
                              static_cast<std::uint64_t>(low) - 1 + kWindow <= extent;
            const std::int64_t soon = std::clamp<std::int64_t>(low + ahead, 0, static_cast<std::int64_t>(extent) - 1);
            _mm_prefetch(reinterpret_cast<const char*>(pl + soon), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(pr + soon), _MM_HINT_T0);
            for (int channel = 0; channel < 2; ++channel) {
                const float* p = channel == 0 ? pl : pr;
                __m256 ym1, y0, y1, y2;
                if (fits) {
                    const __m256 a = _mm256_loadu_ps(p + low - 1), b = _mm256_loadu_ps(p + low + 7);
                    ym1 = _mm256_permutex2var_ps(a, rel, b);
                    y0 = _mm256_permutex2var_ps(a, _mm256_add_epi32(rel, one), b);
                    y1 = _mm256_permutex2var_ps(a, _mm256_add_epi32(rel, two), b);
                    y2 = _mm256_permutex2var_ps(a, _mm256_add_epi32(rel, three), b);
                } else {
                    gatherTaps(p, idx, ym1, y0, y1, y2);
                }
                const __m256 y = _mm256_mask_blend_ps(take, cubicEight(ym1, y0, y1, y2, tf), y0);
                float* out = channel == 0 ? outL : outR;
                _mm256_storeu_ps(out + i, _mm256_mul_ps(_mm256_mul_ps(y, g), channel == 0 ? sl : sr));
            }
        }
    }
    return whole;
}

// The common block: every sample inside the clip, past its fades and with all four taps on one page.
// It computes what the general loop of `readClip` computes, without that loop's per-sample checks;
// false (nothing written) when the block is not of this kind.
bool readInside(const MixClip& m, double x, int count, double ratio, float gain, float panL, float panR,
                PageCursor& cursor, float* outL, float* outR)
{
    const AudioData& src = cursor.source;
    const double rate = src.sampleRate;
    const double tA = x, tB = x + (count - 1) * ratio;
    const double tLo = std::min(tA, tB), tHi = std::max(tA, tB);
    if (!(m.start <= tLo && tHi < m.end))
        return false;
    const double hA = sourcePosition(m, tA, rate), hB = sourcePosition(m, tB, rate);
    const double hLo = std::min(hA, hB), hHi = std::max(hA, hB);
    const auto frames = static_cast<double>(src.numFrames());
    // Room for the tap before and the two after, also when a position rounds up to the next sample.
    if (!(hLo >= 1.0 && hHi + 5.0 < frames && hHi < kMaxVectorFrame))
        return false;
    const auto first = static_cast<std::uint64_t>(hLo) - 1, last = static_cast<std::uint64_t>(hHi) + 3;
    const std::uint64_t page = first / kPageFrames;
    if (src.stream != nullptr && last / kPageFrames != page)
        return false;
    cursor.moveTo(page);
    if (cursor.left == nullptr || cursor.right == nullptr)
        return false;
    // In memory the pages are one array, so the page's pointer reaches every frame.
    const std::uint64_t base = page * kPageFrames;
    const float* pl = cursor.left;
    const float* pr = cursor.right;
    const bool flat = (!(m.fadeInEnd > m.fadeInStart) || tLo >= m.fadeInEnd) &&
                      (!(m.fadeOutStart < m.fadeOutEnd) || tHi <= m.fadeOutStart);
    const std::uint64_t end = src.numFrames() - base;
    const std::uint64_t extent = src.stream != nullptr ? std::min(end, kPageFrames) : end;
    int i = 0;
    if (flat) {
        if (hasAvx512())
            i = readEightWindowed(m, x, count, ratio, gain, panL, panR, base, extent, pl, pr, outL, outR);
        else if (hasAvx2())
            i = readEight(m, x, count, ratio, gain, panL, panR, base, pl, pr, outL, outR);
        else
            i = readFour(m, x, count, ratio, gain, panL, panR, base, pl, pr, outL, outR);
    }
    for (; i < count; ++i) {
        const double t = x + i * ratio;
        const double h = sourcePosition(m, t, rate);
        const auto whole = static_cast<std::uint64_t>(static_cast<std::int64_t>(h));
        double frac = h - static_cast<double>(whole);
        std::uint64_t l = whole - base;
        if (frac > 1.0 - kIntegerFraction) {
            ++l;
            frac = 0.0;
        }
        float yl, yr;
        if (frac < kIntegerFraction) {
            yl = pl[l];
            yr = pr[l];
        } else {
            const auto tf = static_cast<float>(frac);
            yl = cubic(pl[l - 1], pl[l], pl[l + 1], pl[l + 2], tf);
            yr = cubic(pr[l - 1], pr[l], pr[l + 1], pr[l + 2], tf);
        }
        if (flat) { // an envelope of 1 leaves the product as it is
            outL[i] = yl * gain * panL;
            outR[i] = yr * gain * panR;
        } else {
            const float env = envelope(m, t);
            outL[i] = yl * env * gain * panL;
            outR[i] = yr * env * gain * panR;
        }
    }
    return true;
}

// The snapshot's own pages of a streamed source, made on first use.
StreamPages& ownPages(MixSnapshot& snap, const AudioStream& stream)
{
    MixSnapshot::OwnPages& entry = snap.ownPages[&stream];
    if (entry.pages == nullptr)
        entry.pages = std::make_unique<StreamPages>(stream);
    entry.lastBlock = snap.blocksRendered;
    return *entry.pages;
}

// Reads `count` samples of the clip from timeline time x into the buffers; whether any sounded.
bool readClip(MixSnapshot& snap, const MixClip& m, double x, int count, double ratio, float* outL, float* outR)
{
    const AudioData& src = *m.source;
    const double a = x + count * ratio;
    const double mid = (x + a) / 2;
    const std::int64_t f = frameOf(mid - m.origin, m.fps);
    double g = 1.0;
    float panL = 1.0f, panR = 1.0f;
    if (m.volumeOn) {
        g = dbToGain(m.level.valueAt(f));
        panLaw(m.pan.valueAt(f), panL, panR);
    }
    for (const Param& p : m.gains)
        g *= dbToGain(p.valueAt(f));
    for (const NestLevel& n : m.nestLevels) {
        const std::int64_t f2 = frameOf(mid - n.origin, n.fps);
        if (n.volumeOn)
            g *= dbToGain(n.level.valueAt(f2));
        for (const Param& p : n.gains)
            g *= dbToGain(p.valueAt(f2));
    }
    const auto gain = static_cast<float>(g);
    const std::uint64_t frames = src.numFrames();
    const double rate = src.sampleRate;

    const double travel = m.speed * ratio;
    PageCursor cursor{src, travel < 0 ? -1 : 1};
    if (snap.offline && src.stream != nullptr)
        cursor.own = &ownPages(snap, *src.stream);
    if (readInside(m, x, count, ratio, gain, panL, panR, cursor, outL, outR))
        return true;
    std::fill(outL, outL + count, 0.0f);
    std::fill(outR, outR + count, 0.0f);
    bool produced = false;
    const double last = static_cast<double>(frames) - 1.0;
    for (int i = 0; i < count; ++i) {
        const double t = x + i * ratio;
        if (!(m.start <= t && t < m.end))
            continue;
        const double h = ((t - m.origin) * m.speed + m.sourceIn) * rate;
        if (!(h >= 0.0) || !(h + 1.0 < last + 1.0)) // the last source frame is never played
            continue;
        // h is at least 0 and below the source's length, so truncation is the floor.
        auto l = static_cast<std::uint64_t>(static_cast<std::int64_t>(h));
        double frac = h - static_cast<double>(l);
        // A position a rounding error below a whole sample is that sample, as one just above it is.
        if (frac > 1.0 - kIntegerFraction) {
            ++l;
            frac = 0.0;
        }
        if (l + 1 >= frames)
            continue;
        const std::uint64_t page = l / kPageFrames;
        if (page != cursor.page)
            cursor.moveTo(page);
        if (cursor.left == nullptr || cursor.right == nullptr)
            continue;
        const std::uint64_t at = l % kPageFrames;
        float yl, yr;
        if (frac < kIntegerFraction) {
            yl = cursor.left[at];
            yr = cursor.right[at];
        } else {
            float ml, mr, pl, pr, ql, qr;
            cursor.neighbour(l > 0 ? l - 1 : 0, ml, mr);
            cursor.neighbour(l + 1, pl, pr);
            cursor.neighbour(std::min(l + 2, frames - 1), ql, qr);
            const auto tf = static_cast<float>(frac);
            yl = cubic(ml, cursor.left[at], pl, ql, tf);
            yr = cubic(mr, cursor.right[at], pr, qr, tf);
        }
        const float env = envelope(m, t);
        outL[i] = yl * env * gain * panL;
        outR[i] = yr * env * gain * panR;
        produced = true;
    }
    return produced;
}

bool follows(const FxClock& c, double o, double rate, double sampleRate)
{
    return std::abs(c.lastEnd - o) < 2.0 / sampleRate && c.lastRate == rate;
}

void runChain(std::vector<ChainStage>& chain, float* l, float* r, int n, bool continuous, double sampleRate,
              std::int64_t frame)
{
    processChain(chain.data(), chain.data() + chain.size(), l, r, n, continuous, sampleRate, frame);
}

// out[k] += in[k] · scale, four at a time: the compiler cannot tell that the buffers never overlap, so it
// leaves the loop scalar. The same product and sum as the scalar loop.
void addScaled(float* out, const float* in, float scale, int n)
{
    const __m128 s = _mm_set1_ps(scale);
    const int whole = n & ~3;
    for (int k = 0; k < whole; k += 4)
        _mm_storeu_ps(out + k, _mm_add_ps(_mm_loadu_ps(out + k), _mm_mul_ps(_mm_loadu_ps(in + k), s)));
    for (int k = whole; k < n; ++k)
        out[k] += in[k] * scale;
}

// out[k] += in[k], four at a time, for the same reason.
void add(float* out, const float* in, int n)
{
    const int whole = n & ~3;
    for (int k = 0; k < whole; k += 4)
        _mm_storeu_ps(out + k, _mm_add_ps(_mm_loadu_ps(out + k), _mm_loadu_ps(in + k)));
    for (int k = whole; k < n; ++k)
        out[k] += in[k];
}

// A track's fader: scales `track` by `gain` in place and adds it times `master` to `out`; returns the
// largest magnitude of the scaled track, NaN skipped as std::max skips it (maxps keeps its second operand).
float fade(float* track, float gain, float master, float* out, int n)
{
    const __m128 g = _mm_set1_ps(gain), m = _mm_set1_ps(master);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 peak = _mm_setzero_ps();
    const int whole = n & ~3;
    for (int k = 0; k < whole; k += 4) {
        const __m128 x = _mm_mul_ps(_mm_loadu_ps(track + k), g);
        _mm_storeu_ps(track + k, x);
        _mm_storeu_ps(out + k, _mm_add_ps(_mm_loadu_ps(out + k), _mm_mul_ps(m, x)));
        peak = _mm_max_ps(_mm_and_ps(x, absMask), peak);
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, peak);
    float p = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
    for (int k = whole; k < n; ++k) {
        track[k] *= gain;
        out[k] += master * track[k];
        p = std::max(p, std::abs(track[k]));
    }
    return p;
}

void renderClip(MixSnapshot& snap, MixClip& m, double o, double e, double rate, double ratio, int n,
                double sampleRate, float* left, float* right, float* trackPeaks, bool useScratch)
{
    if (m.end <= std::min(o, e) || m.start >= std::max(o, e))
        return;
    if (m.source == nullptr || m.source->numFrames() <= 1)
        return;
    const bool validTrack = m.track >= 0 && static_cast<std::size_t>(m.track) < snap.tracks.size();
    float tg = 1.0f, tl = 1.0f, tr = 1.0f;
    if (validTrack) {
        const MixTrack& t = snap.tracks[static_cast<std::size_t>(m.track)];
        tg = t.gain, tl = t.panLeft, tr = t.panRight;
    }
    const std::int64_t frame = frameOf((o + e) / 2 - m.origin, m.fps);
    FxClock& clock = *m.clock;
    const bool continuous = follows(clock, o, rate, sampleRate);
    float bufL[kBlock], bufR[kBlock];
    const int latency = chainLatency(m.effects, sampleRate);
    if (latency > 0) {
        if (!continuous)
            for (int off = 0; off < latency; off += kBlock) {
                const int count = std::min(latency - off, kBlock);
                readClip(snap, m, o + off * ratio, count, ratio, bufL, bufR);
                runChain(m.effects, bufL, bufR, count, off > 0, sampleRate, frame);
            }
        readClip(snap, m, o + latency * ratio, n, ratio, bufL, bufR);
        runChain(m.effects, bufL, bufR, n, true, sampleRate, frame);
    } else {
        const bool produced = readClip(snap, m, o, n, ratio, bufL, bufR);
        if (!produced && m.effects.empty())
            return;
        if (!m.effects.empty())
            runChain(m.effects, bufL, bufR, n, continuous, sampleRate, frame);
    }
    clock = {e, rate};

    if (useScratch && validTrack) {
        float* tl0 = snap.scratch->data() + static_cast<std::size_t>(m.track) * 2 * kBlock;
        add(tl0, bufL, n);
        add(tl0 + kBlock, bufR, n);
        return;
    }
    const float fl = tg * tl * snap.masterGain, fr = tg * tr * snap.masterGain;
    float pl = 0.0f, pr = 0.0f;
    for (int k = 0; k < n; ++k) {
        const float l = bufL[k] * fl, r = bufR[k] * fr;
        left[k] += l;
        right[k] += r;
        pl = std::max(pl, std::abs(l));
        pr = std::max(pr, std::abs(r));
    }
    if (trackPeaks != nullptr && validTrack) {
        float* p = trackPeaks + 2 * m.track;
        p[0] = std::max(p[0], pl);
        p[1] = std::max(p[1], pr);
    }
}

} // namespace

void renderMix(MixSnapshot& snap, double start, double rate, std::int32_t frames, double sampleRate, float* left,
               float* right, float* trackPeaks)
{
    if (rate == 0.0 || frames < 1 || !std::isfinite(rate) || !std::isfinite(start) || !(sampleRate > 0.0) ||
        !std::isfinite(sampleRate))
        return;
    const double ratio = rate / sampleRate;
    const std::size_t nt = snap.tracks.size(), nb = snap.buses.size();
    const bool useScratch = snap.scratch != nullptr && snap.scratch->size() >= (nt + nb) * 2 * kBlock;
    for (std::int32_t i = 0; i < frames; i += kBlock) {
        const int n = std::min<std::int32_t>(kBlock, frames - i);
        const double o = start + i * ratio;
        const double e = o + n * ratio;
        float* outL = left + i;
        float* outR = right + i;
        if (useScratch) // only the first n frames of each buffer are used
            for (std::size_t b = 0; b < (nt + nb) * 2; ++b)
                std::fill_n(snap.scratch->data() + b * kBlock, n, 0.0f);
        for (MixClip& m : snap.clips)
            renderClip(snap, m, o, e, rate, ratio, n, sampleRate, outL, outR, trackPeaks, useScratch);
        if (++snap.blocksRendered % kIdleBlocks == 0)
            std::erase_if(snap.ownPages, [&snap](const auto& entry) {
                return entry.second.lastBlock + kIdleBlocks < snap.blocksRendered;
            });
        if (!useScratch)
            continue;
        float* scratch = snap.scratch->data();
        // The track chains first, several at a time: they are independent of one another and of the sums.
        ChainRun group[kMaxChainGroup];
        int grouped = 0;
        for (std::size_t j = 0; j < nt; ++j) {
            MixTrack& t = snap.tracks[j];
            if (!t.audible || t.effects.empty())
                continue;
            float* tl = scratch + j * 2 * kBlock;
            group[grouped++] = {&t.effects, tl, tl + kBlock, follows(*t.clock, o, rate, sampleRate)};
            *t.clock = {e, rate};
            if (grouped == kMaxChainGroup) {
                processChains(group, grouped, n, sampleRate, 0);
                grouped = 0;
            }
        }
        processChains(group, grouped, n, sampleRate, 0);
        for (std::size_t j = 0; j < nt; ++j) {
            MixTrack& t = snap.tracks[j];
            if (!t.audible)
                continue;
            float* tl = scratch + j * 2 * kBlock;
            float* tr = tl + kBlock;
            const float gl = t.gain * t.panLeft, gr = t.gain * t.panRight;
            const float pl = fade(tl, gl, snap.masterGain, outL, n);
            const float pr = fade(tr, gr, snap.masterGain, outR, n);
            if (trackPeaks != nullptr) {
                trackPeaks[2 * j] = std::max(trackPeaks[2 * j], snap.masterGain * pl);
                trackPeaks[2 * j + 1] = std::max(trackPeaks[2 * j + 1], snap.masterGain * pr);
            }
            const std::size_t sends = std::min(t.sends.size(), nb);
            for (std::size_t b = 0; b < sends; ++b) {
                const float s = t.sends[b];
                if (!(s > 0.0f))
                    continue;
                float* bl = scratch + (nt + b) * 2 * kBlock;
                addScaled(bl, tl, s, n);
                addScaled(bl + kBlock, tr, s, n);
            }
        }
        for (std::size_t b = 0; b < nb; ++b) {
            MixBus& bus = snap.buses[b];
            if (!bus.audible)
                continue;
            float* bl = scratch + (nt + b) * 2 * kBlock;
            float* br = bl + kBlock;
            runChain(bus.effects, bl, br, n, follows(*bus.clock, o, rate, sampleRate), sampleRate, 0);
            *bus.clock = {e, rate};
            const float g = bus.gain * snap.masterGain;
            addScaled(outL, bl, g, n);
            addScaled(outR, br, g, n);
        }
    }
    // The page pointers this block took are read no more: their pages may be reused once evicted.
    AudioStream::doneReading();
}

} // namespace lirvo::mix
