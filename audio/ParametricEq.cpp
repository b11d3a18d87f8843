#include "audio/ParametricEq.h"

#include <algorithm>
#include <cmath>
#include <immintrin.h>
#include <numbers>

namespace lirvo::dsp {

namespace {

// Gains closer to 0 dB than this leave their section out, so a flat setting passes audio untouched.
constexpr double kBypassDb = 0.001;
// The lowest corner frequency; the highest is kNyquistShare of the sample rate, below the warping of
// the bilinear transform.
constexpr double kMinFrequency = 10.0;
constexpr double kNyquistShare = 0.45;
// 2·Q of the two sections of a fourth-order Butterworth (Q 0.5411961 and 1.306563) and of the shelves (Q 0.707).
constexpr double kButterworthTwoQ1 = 1.0823922;
constexpr double kButterworthTwoQ2 = 2.613126;
constexpr double kShelfTwoQ = 1.414;
constexpr double kLowShelfFrequency = 120.0;
constexpr double kHighShelfFrequency = 8000.0;
constexpr double kMinQ = 0.05;

struct Trig {
    double cosw, sinw;
};

Trig trig(double f, double fs)
{
    const double w = 2.0 * std::numbers::pi * f / fs;
    return {std::cos(w), std::sin(w)};
}

// NaN settles on the floor rather than reaching the filter.
double corner(double f, double limit)
{
    if (f > limit)
        return limit;
    return std::max(kMinFrequency, f);
}

void highPass(BiquadSection& s, Trig t, double twoQ)
{
    const double alpha = t.sinw / twoQ;
    s.setNormalised((1 + t.cosw) / 2, -(1 + t.cosw), (1 + t.cosw) / 2, 1 + alpha, -2 * t.cosw, 1 - alpha);
}

void lowPass(BiquadSection& s, Trig t, double twoQ)
{
    const double alpha = t.sinw / twoQ;
    s.setNormalised((1 - t.cosw) / 2, 1 - t.cosw, (1 - t.cosw) / 2, 1 + alpha, -2 * t.cosw, 1 - alpha);
}

bool active(double gainDb)
{
    return std::abs(gainDb) > kBypassDb;
}

// One step of a section, transposed direct form II, on as many lanes as the vector holds: the one
// arithmetic every width below runs, so that their results agree lane for lane.
template <typename V>
[[gnu::always_inline]] inline void step(const V& b0, const V& b1, const V& b2, const V& a1, const V& a2, V& m0,
                                        V& m1, V& x)
{
    const V o = b0 * x + m0;
    m0 = b1 * x - a1 * o + m1;
    m1 = b2 * x - a2 * o;
    x = o;
}

// Sample by sample through `N` sections, both channels side by side in one register: the recursions of
// the sections and channels are independent, so the processor overlaps them instead of waiting on one at
// a time. Each lane does exactly the scalar arithmetic (no fused multiply-add), so results do not depend
// on the vector width.
template <int N>
void runSections(BiquadSection* const* sections, float* left, float* right, std::int32_t count)
{
    __m128d b0[N], b1[N], b2[N], a1[N], a2[N], m0[N], m1[N];
    for (int k = 0; k < N; ++k) {
        const BiquadSection& q = *sections[k];
        b0[k] = _mm_set1_pd(q.b0), b1[k] = _mm_set1_pd(q.b1), b2[k] = _mm_set1_pd(q.b2);
        a1[k] = _mm_set1_pd(q.a1), a2[k] = _mm_set1_pd(q.a2);
        m0[k] = _mm_set_pd(q.state[1][0], q.state[0][0]);
        m1[k] = _mm_set_pd(q.state[1][1], q.state[0][1]);
    }
    for (std::int32_t i = 0; i < count; ++i) {
        __m128d x = _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(left + i), _mm_load_ss(right + i)));
#pragma GCC unroll 7
        for (int k = 0; k < N; ++k) {
            step(b0[k], b1[k], b2[k], a1[k], a2[k], m0[k], m1[k], x);
        }
        const __m128 y = _mm_cvtpd_ps(x);
        _mm_store_ss(left + i, y);
        _mm_store_ss(right + i, _mm_shuffle_ps(y, y, 1));
    }
    for (int k = 0; k < N; ++k) {
        BiquadSection& q = *sections[k];
        q.state[0][0] = _mm_cvtsd_f64(m0[k]), q.state[1][0] = _mm_cvtsd_f64(_mm_unpackhi_pd(m0[k], m0[k]));
        q.state[0][1] = _mm_cvtsd_f64(m1[k]), q.state[1][1] = _mm_cvtsd_f64(_mm_unpackhi_pd(m1[k], m1[k]));
    }
}

void runSections(BiquadSection* const* active, int n, float* left, float* right, std::int32_t count)
{
    switch (n) {
    case 1: runSections<1>(active, left, right, count); break;
    case 2: runSections<2>(active, left, right, count); break;
    case 3: runSections<3>(active, left, right, count); break;
    case 4: runSections<4>(active, left, right, count); break;
    case 5: runSections<5>(active, left, right, count); break;
    case 6: runSections<6>(active, left, right, count); break;
    case 7: runSections<7>(active, left, right, count); break;
    default: break;
    }
}

// Two equalisers with as many active sections at once, lanes [left A, right A, left B, right B]: one
// chain alone waits on its recursions, two fill the gaps. Lane for lane the arithmetic of `runSections`.
template <int N>
__attribute__((target("avx2"))) void runSectionPair(BiquadSection* const* sa, BiquadSection* const* sb,
                                                    float* la, float* ra, float* lb, float* rb, std::int32_t count)
{
    __m256d b0[N], b1[N], b2[N], a1[N], a2[N], m0[N], m1[N];
    for (int k = 0; k < N; ++k) {
        const BiquadSection& p = *sa[k];
        const BiquadSection& q = *sb[k];
        b0[k] = _mm256_set_pd(q.b0, q.b0, p.b0, p.b0), b1[k] = _mm256_set_pd(q.b1, q.b1, p.b1, p.b1);
        b2[k] = _mm256_set_pd(q.b2, q.b2, p.b2, p.b2);
        a1[k] = _mm256_set_pd(q.a1, q.a1, p.a1, p.a1), a2[k] = _mm256_set_pd(q.a2, q.a2, p.a2, p.a2);
        m0[k] = _mm256_set_pd(q.state[1][0], q.state[0][0], p.state[1][0], p.state[0][0]);
        m1[k] = _mm256_set_pd(q.state[1][1], q.state[0][1], p.state[1][1], p.state[0][1]);
    }
    for (std::int32_t i = 0; i < count; ++i) {
        __m256d x = _mm256_cvtps_pd(_mm_set_ps(rb[i], lb[i], ra[i], la[i]));
#pragma GCC unroll 7
        for (int k = 0; k < N; ++k) {
            step(b0[k], b1[k], b2[k], a1[k], a2[k], m0[k], m1[k], x);
        }
        const __m128 y = _mm256_cvtpd_ps(x);
        _mm_store_ss(la + i, y);
        _mm_store_ss(ra + i, _mm_shuffle_ps(y, y, 1));
        _mm_store_ss(lb + i, _mm_shuffle_ps(y, y, 2));
        _mm_store_ss(rb + i, _mm_shuffle_ps(y, y, 3));
    }
    for (int k = 0; k < N; ++k) {
        alignas(32) double s0[4], s1[4];
        _mm256_store_pd(s0, m0[k]);
        _mm256_store_pd(s1, m1[k]);
        BiquadSection& p = *sa[k];
        BiquadSection& q = *sb[k];
        p.state[0][0] = s0[0], p.state[1][0] = s0[1], q.state[0][0] = s0[2], q.state[1][0] = s0[3];
        p.state[0][1] = s1[0], p.state[1][1] = s1[1], q.state[0][1] = s1[2], q.state[1][1] = s1[3];
    }
}

// False when the processor lacks AVX2; the caller then runs the two one after the other.
bool runSectionPairAvx2(BiquadSection* const* sa, BiquadSection* const* sb, int n, float* la, float* ra, float* lb,
                        float* rb, std::int32_t count)
{
    static const bool available = __builtin_cpu_supports("avx2");
    if (!available)
        return false;
    switch (n) {
    case 1: runSectionPair<1>(sa, sb, la, ra, lb, rb, count); break;
    case 2: runSectionPair<2>(sa, sb, la, ra, lb, rb, count); break;
    case 3: runSectionPair<3>(sa, sb, la, ra, lb, rb, count); break;
    case 4: runSectionPair<4>(sa, sb, la, ra, lb, rb, count); break;
    case 5: runSectionPair<5>(sa, sb, la, ra, lb, rb, count); break;
    case 6: runSectionPair<6>(sa, sb, la, ra, lb, rb, count); break;
    case 7: runSectionPair<7>(sa, sb, la, ra, lb, rb, count); break;
    default: return false;
    }
    return true;
}

// Two equalisers' active sections side by side where they can be, else one after the other.
void runTwo(BiquadSection* const* a, int na, float* la, float* ra, BiquadSection* const* b, int nb, float* lb,
            float* rb, std::int32_t count)
{
    if (na == nb && na > 0 && runSectionPairAvx2(a, b, na, la, ra, lb, rb, count))
        return;
    runSections(a, na, la, ra, count);
    runSections(b, nb, lb, rb, count);
}

// One coefficient of four equalisers, each in both its lanes.
__attribute__((target("avx2,avx512f"))) __m512d lanes(double p, double q, double r, double t)
{
    return _mm512_set_pd(t, t, r, r, q, q, p, p);
}

// Four equalisers with as many active sections at once, lanes [left, right] of each in turn: a pair in
// 256-bit registers still waits on its recursions, which one 512-bit register of four hides. Lane for lane
// the arithmetic of `runSections` (the file is built without fused multiply-adds, which AVX-512 allows).
template <int N>
__attribute__((target("avx2,avx512f"))) void runSectionFour(BiquadSection* const* const* s, float* const* left,
                                                            float* const* right, std::int32_t count)
{
    __m512d b0[N], b1[N], b2[N], a1[N], a2[N], m0[N], m1[N];
    for (int k = 0; k < N; ++k) {
        const BiquadSection &p = *s[0][k], &q = *s[1][k], &r = *s[2][k], &t = *s[3][k];
        b0[k] = lanes(p.b0, q.b0, r.b0, t.b0), b1[k] = lanes(p.b1, q.b1, r.b1, t.b1);
        b2[k] = lanes(p.b2, q.b2, r.b2, t.b2);
        a1[k] = lanes(p.a1, q.a1, r.a1, t.a1), a2[k] = lanes(p.a2, q.a2, r.a2, t.a2);
        m0[k] = _mm512_set_pd(t.state[1][0], t.state[0][0], r.state[1][0], r.state[0][0], q.state[1][0],
                              q.state[0][0], p.state[1][0], p.state[0][0]);
        m1[k] = _mm512_set_pd(t.state[1][1], t.state[0][1], r.state[1][1], r.state[0][1], q.state[1][1],
                              q.state[0][1], p.state[1][1], p.state[0][1]);
    }
    float *l0 = left[0], *l1 = left[1], *l2 = left[2], *l3 = left[3];
    float *r0 = right[0], *r1 = right[1], *r2 = right[2], *r3 = right[3];
    // The masked conversions with every lane set: the plain ones trip a false uninitialised warning in GCC 12.
    constexpr __mmask8 kAll = 0xFF;
    for (std::int32_t i = 0; i < count; ++i) {
        __m512d x = _mm512_maskz_cvtps_pd(kAll, _mm256_set_ps(r3[i], l3[i], r2[i], l2[i], r1[i], l1[i], r0[i], l0[i]));
#pragma GCC unroll 7
        for (int k = 0; k < N; ++k) {
            step(b0[k], b1[k], b2[k], a1[k], a2[k], m0[k], m1[k], x);
        }
        const __m256 y = _mm512_maskz_cvtpd_ps(kAll, x);
        const __m128 lo = _mm256_castps256_ps128(y), hi = _mm256_extractf128_ps(y, 1);
        _mm_store_ss(l0 + i, lo);
        _mm_store_ss(r0 + i, _mm_shuffle_ps(lo, lo, 1));
        _mm_store_ss(l1 + i, _mm_shuffle_ps(lo, lo, 2));
        _mm_store_ss(r1 + i, _mm_shuffle_ps(lo, lo, 3));
        _mm_store_ss(l2 + i, hi);
        _mm_store_ss(r2 + i, _mm_shuffle_ps(hi, hi, 1));
        _mm_store_ss(l3 + i, _mm_shuffle_ps(hi, hi, 2));
        _mm_store_ss(r3 + i, _mm_shuffle_ps(hi, hi, 3));
    }
    for (int k = 0; k < N; ++k) {
        alignas(64) double s0[8], s1[8];
        _mm512_store_pd(s0, m0[k]);
        _mm512_store_pd(s1, m1[k]);
        for (int e = 0; e < 4; ++e) {
            BiquadSection& q = *s[e][k];
            q.state[0][0] = s0[2 * e], q.state[1][0] = s0[2 * e + 1];
            q.state[0][1] = s1[2 * e], q.state[1][1] = s1[2 * e + 1];
        }
    }
}

// False when the processor lacks AVX-512; the caller then runs the four in pairs.
bool runSectionFourAvx512(BiquadSection* const* const* s, int n, float* const* left, float* const* right,
                          std::int32_t count)
{
    static const bool available = __builtin_cpu_supports("avx512f");
    if (!available)
        return false;
    switch (n) {
    case 1: runSectionFour<1>(s, left, right, count); break;
    case 2: runSectionFour<2>(s, left, right, count); break;
    case 3: runSectionFour<3>(s, left, right, count); break;
    case 4: runSectionFour<4>(s, left, right, count); break;
    case 5: runSectionFour<5>(s, left, right, count); break;
    case 6: runSectionFour<6>(s, left, right, count); break;
    case 7: runSectionFour<7>(s, left, right, count); break;
    default: return false;
    }
    return true;
}

} // namespace

void BiquadSection::setNormalised(double nb0, double nb1, double nb2, double a0, double na1, double na2)
{
    b0 = static_cast<float>(nb0 / a0);
    b1 = static_cast<float>(nb1 / a0);
    b2 = static_cast<float>(nb2 / a0);
    a1 = static_cast<float>(na1 / a0);
    a2 = static_cast<float>(na2 / a0);
}

void ParametricEq::reset()
{
    for (auto& s : sections_)
        for (auto& channel : s.state)
            channel[0] = channel[1] = 0.0;
    needsUpdate = true;
}

void ParametricEq::update(const EqSettings& e)
{
    const double fs = sampleRate;
    const double limit = kNyquistShare * fs;

    if (e.lowCut > 0) {
        const Trig t = trig(corner(e.lowCut, limit), fs);
        highPass(sections_[lowCut1], t, kButterworthTwoQ1);
        highPass(sections_[lowCut2], t, kButterworthTwoQ2);
    }
    {
        const Trig t = trig(std::min(limit, kLowShelfFrequency), fs);
        const double A = std::pow(10.0, e.lowGain / 40.0);
        const double ta = 2.0 * std::sqrt(A) * (t.sinw / kShelfTwoQ);
        sections_[lowShelf].setNormalised(A * ((A + 1) - (A - 1) * t.cosw + ta), 2 * A * ((A - 1) - (A + 1) * t.cosw),
                                          A * ((A + 1) - (A - 1) * t.cosw - ta), (A + 1) + (A - 1) * t.cosw + ta,
                                          -2 * ((A - 1) + (A + 1) * t.cosw), (A + 1) + (A - 1) * t.cosw - ta);
    }
    {
        const Trig t = trig(corner(e.midFrequency, limit), fs);
        const double A = std::pow(10.0, e.midGain / 40.0);
        const double q = std::max(e.midQ, kMinQ);
        const double alpha = t.sinw / (2 * q);
        sections_[peak].setNormalised(1 + alpha * A, -2 * t.cosw, 1 - alpha * A, 1 + alpha / A, -2 * t.cosw,
                                      1 - alpha / A);
    }
    {
        const Trig t = trig(std::min(limit, kHighShelfFrequency), fs);
        const double A = std::pow(10.0, e.highGain / 40.0);
        const double ta = 2.0 * std::sqrt(A) * (t.sinw / kShelfTwoQ);
        sections_[highShelf].setNormalised(A * ((A + 1) + (A - 1) * t.cosw + ta), -2 * A * ((A - 1) + (A + 1) * t.cosw),
                                           A * ((A + 1) + (A - 1) * t.cosw - ta), (A + 1) - (A - 1) * t.cosw + ta,
                                           2 * ((A - 1) - (A + 1) * t.cosw), (A + 1) - (A - 1) * t.cosw - ta);
    }
    if (e.highCut > 0) {
        const Trig t = trig(corner(e.highCut, limit), fs);
        lowPass(sections_[highCut1], t, kButterworthTwoQ1);
        lowPass(sections_[highCut2], t, kButterworthTwoQ2);
    }
    stored_ = {e.lowCut, e.lowGain, e.midFrequency, e.midGain, e.midQ, e.highGain, e.highCut};
    needsUpdate = false;
}

int ParametricEq::prepare(const EqSettings& e, BiquadSection** acting)
{
    const std::array<double, 7> now = {e.lowCut, e.lowGain, e.midFrequency, e.midGain, e.midQ, e.highGain, e.highCut};
    bool changed = needsUpdate;
    for (std::size_t i = 0; i < now.size() && !changed; ++i)
        changed = !(now[i] == stored_[i]); // NaN always differs
    if (changed)
        update(e);

    bool on[sectionCount] = {};
    on[lowCut1] = on[lowCut2] = e.lowCut > 0;
    on[lowShelf] = active(e.lowGain);
    on[peak] = active(e.midGain);
    on[highShelf] = active(e.highGain);
    on[highCut1] = on[highCut2] = e.highCut > 0;
    int n = 0;
    for (int i = 0; i < sectionCount; ++i)
        if (on[i])
            acting[n++] = &sections_[static_cast<std::size_t>(i)];
    return n;
}

void ParametricEq::process(float* left, float* right, std::int32_t count, const EqSettings& e)
{
    BiquadSection* active[sectionCount];
    const int n = prepare(e, active);
    if (count > 0)
        runSections(active, n, left, right, count);
}

void ParametricEq::processPair(ParametricEq& a, const EqSettings& ea, float* leftA, float* rightA, ParametricEq& b,
                               const EqSettings& eb, float* leftB, float* rightB, std::int32_t count)
{
    BiquadSection* activeA[sectionCount];
    BiquadSection* activeB[sectionCount];
    const int na = a.prepare(ea, activeA), nb = b.prepare(eb, activeB);
    if (count > 0)
        runTwo(activeA, na, leftA, rightA, activeB, nb, leftB, rightB, count);
}

void ParametricEq::processFour(ParametricEq* const* eqs, const EqSettings* settings, float* const* left,
                               float* const* right, std::int32_t count)
{
    BiquadSection* active[4][sectionCount];
    int n[4];
    for (int e = 0; e < 4; ++e)
        n[e] = eqs[e]->prepare(settings[e], active[e]);
    if (count <= 0)
        return;
    BiquadSection* const* lists[4] = {active[0], active[1], active[2], active[3]};
    if (n[0] > 0 && n[0] == n[1] && n[0] == n[2] && n[0] == n[3] &&
        runSectionFourAvx512(lists, n[0], left, right, count))
        return;
    runTwo(active[0], n[0], left[0], right[0], active[1], n[1], left[1], right[1], count);
    runTwo(active[2], n[2], left[2], right[2], active[3], n[3], left[3], right[3], count);
}

} // namespace lirvo::dsp
