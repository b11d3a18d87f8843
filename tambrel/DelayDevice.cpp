#include "tambrel/DelayDevice.h"

#include "tambrel/Interpolation.h"
#include "tambrel/Params.h"
#include "tambrel/Simd.h"

#include "pelorin/core/NumberText.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <type_traits>

#include <immintrin.h>

namespace tambrel {

namespace {

constexpr double kDivisionBeats[DelayDevice::kDivisions] = {1.0 / 8, 1.0 / 6, 1.0 / 4, 3.0 / 8, 1.0 / 3, 1.0 / 2, 3.0 / 4, 2.0 / 3,
                                                            1.0,     3.0 / 2, 4.0 / 3, 2.0,     3.0,     4.0,     8.0};

enum Character { clean = 0, tape = 1, bbd = 2, lofi = 3 };

struct CharacterInfo {
    double toneHz; // 0: no tone filter
    float addedDrive;
};
constexpr CharacterInfo kCharacters[] = {{0.0, 0.0f}, {6500.0, 0.3f}, {3200.0, 0.2f}, {3500.0, 0.0f}};

constexpr double kLineSeconds = 10.05;
// The longest delay stays this far inside the line, beyond the modulation's reach.
constexpr double kLineMarginSeconds = 0.03;
constexpr double kDiffuserMs[2][4] = {{5.3, 7.9, 11.3, 16.1}, {6.1, 8.7, 12.7, 14.9}};
constexpr double kPitchBufferSeconds = 0.2;
constexpr double kPitchWindowSeconds = 0.06;
constexpr double kGlideSeconds = 0.05;
constexpr double kWowHz = 0.55;
constexpr double kFlutterHz = 6.3;
constexpr double kLofiClockHz = 9000.0;
constexpr float kLofiSteps = 48.0f;
constexpr double kBbdExtraDepthSeconds = 0.0006;
constexpr double kFlutterDepthSeconds = 0.00018;
constexpr double kDuckAttackSeconds = 0.002;
constexpr double kDuckReleaseSeconds = 0.15;
constexpr float kClipKnee = 0.9f;
constexpr float kBelowOne = 0.99999994f; // the largest float below 1

std::string pitchText(float value, int)
{
    std::string text = value > 0.05f ? "+" : "";
    text += pelorin::formatDouble(value, 1);
    text += " st";
    return text;
}

// An oscillator's phase, advanced by less than a cycle, back in [0, 1).
double fraction(double phase)
{
    return phase >= 1.0 ? phase - 1.0 : phase;
}

// Keeps every value written to a line below 1, so feedback above 1 cannot run away. In single precision
// 0.9 + 0.1 · tanh rounds to 1 itself once tanh saturates, hence the last limit.
__attribute__((always_inline)) inline float softClip(float x)
{
    const float magnitude = std::fabs(x);
    if (magnitude > kClipKnee)
        x = std::copysign(std::min(kClipKnee + 0.1f * std::tanh(10.0f * (magnitude - kClipKnee)), kBelowOne), x);
    return x;
}

#pragma GCC diagnostic ignored "-Wpsabi" // the wide vectors stay inside always-inlined code of this file
using Doubles2 = double __attribute__((vector_size(16)));
using Doubles4 = double __attribute__((vector_size(32)));
using Floats4 = float __attribute__((vector_size(16)));
using Floats8 = float __attribute__((vector_size(32)));
using Ints4 = int __attribute__((vector_size(16)));
using Ints8 = int __attribute__((vector_size(32)));

constexpr std::size_t kGroup = 8; // samples the plain echo takes at a time

} // namespace

// The plain echo: "Clean" without drive, diffusion, pitch, modulation or freeze, the settings a delay
// mostly runs with. The same arithmetic as the general loop, in the same order, with the two channels
// side by side and the oscillators that only keep time stepped together.
struct DelayDevice::Plain {
    Doubles2 delay, target;
    double alphaGlide, maximum;
    Doubles4 phases, steps;
    float alphaHighCut, alphaLowCut, feedback, attack, release, duck, width, mix;
    bool pingPong;
};

namespace {

__attribute__((always_inline)) inline Floats8 load8(const float* from)
{
    Floats8 v;
    std::memcpy(&v, from, sizeof v);
    return v;
}

__attribute__((always_inline)) inline Floats4 load4(const float* from)
{
    Floats4 v;
    std::memcpy(&v, from, sizeof v);
    return v;
}

__attribute__((always_inline)) inline void store8(float* to, const Floats8& v)
{
    std::memcpy(to, &v, sizeof v);
}

// |x| as fabs gives it, sign bit cleared (so −0 and NaN come out as fabs leaves them).
__attribute__((always_inline)) inline Floats8 abs8(const Floats8& x)
{
    Ints8 bits;
    std::memcpy(&bits, &x, sizeof x);
    bits &= 0x7fffffff;
    Floats8 magnitude;
    std::memcpy(&magnitude, &bits, sizeof bits);
    return magnitude;
}

// Full reduction from −15 dBFS, none below −45 dBFS.
__attribute__((always_inline)) inline float duckGain(float envelope, float duck)
{
    const float u = std::clamp((20.0f * std::log10(std::max(envelope, 1e-6f)) + 45.0f) / 30.0f, 0.0f, 1.0f);
    return 1.0f - 0.9f * duck * u;
}

// Where a group's eight reads fall in a line: the fractions, and the samples the cubics start from.
struct GroupPositions {
    Floats8 t;
    Ints4 whole[2];
    int first;
    bool straight; // eight neighbouring positions, their neighbours all inside the line
};

// The read positions of the heads `write` … `write` + 7, `delay` (more than 16) behind them (one length
// added at most: a read never reaches further back than the line).
__attribute__((always_inline)) inline void positionsOf(GroupPositions& at, std::size_t length, std::size_t write, double delay)
{
    // Short of the line's start the eight positions are neighbours whose fractions are all equal, but for
    // rounding, which differs only from one binade of the position to the next; eight positions past 16
    // span at most two binades, so equal fractions at both ends hold for the group.
    const double head = static_cast<double>(static_cast<std::int64_t>(write));
    const double from = head - delay;
    if (from >= 0.0) {
        const double to = (head + 7.0) - delay;
        const auto first = static_cast<int>(from), last = static_cast<int>(to);
        const auto t = static_cast<float>(from - static_cast<double>(first));
        if (last == first + 7 && t == static_cast<float>(to - static_cast<double>(last)) && first >= 1 &&
            first + 9 < static_cast<int>(length)) {
            at.t = Floats8{} + t;
            at.first = first;
            at.straight = true;
            return;
        }
    }
    const auto lengthD = static_cast<double>(length);
    Floats4 t[2];
    for (int half = 0; half < 2; ++half) {
        Doubles4 p = head + Doubles4{0.0, 1.0, 2.0, 3.0} + 4.0 * half - delay;
        p = p < 0.0 ? p + lengthD : p;
        at.whole[half] = __builtin_convertvector(p, Ints4);
        t[half] = __builtin_convertvector(p - __builtin_convertvector(at.whole[half], Doubles4), Floats4);
    }
    at.t = __builtin_shufflevector(t[0], t[1], 0, 1, 2, 3, 4, 5, 6, 7);
    at.first = at.whole[0][0];
    const Ints4 step = at.whole[0] - at.first, step2 = at.whole[1] - at.first;
    at.straight = step[1] == 1 && step[2] == 2 && step[3] == 3 && step2[0] == 4 && step2[1] == 5 && step2[2] == 6 &&
                  step2[3] == 7 && at.first >= 1 && at.first + 9 < static_cast<int>(length);
}

// The cubic reads at a group's positions.
__attribute__((always_inline)) inline Floats8 readGroup(const float* line, std::size_t length, const GroupPositions& at)
{
    Floats8 q0, q1, q2, q3;
    if (__builtin_expect(at.straight, 1)) {
        const float* from = line + at.first;
        q0 = load8(from - 1);
        q1 = load8(from);
        q2 = load8(from + 1);
        q3 = load8(from + 2);
    } else {
        const auto last = static_cast<int>(length);
        for (int m = 0; m < 8; ++m) {
            const int i = at.whole[m / 4][m % 4];
            q0[m] = line[i == 0 ? last - 1 : i - 1];
            q1[m] = line[i];
            q2[m] = line[i + 1 >= last ? i + 1 - last : i + 1];
            q3[m] = line[i + 2 >= last ? i + 2 - last : i + 2];
        }
    }
    return catmullRom(q0, q1, q2, q3, at.t);
}

} // namespace

__attribute__((always_inline)) inline void DelayDevice::runPlain(Plain& plain, float* left, float* right, std::size_t samples)
{
    const std::size_t length = lines_[0].size();
    const auto lengthD = static_cast<double>(length);
    float* lineL = lines_[0].data();
    float* lineR = lines_[1].data();
    Doubles2 delay = plain.delay;
    Doubles4 phases = plain.phases;
    // One recursion for the left and right high cuts and the envelope, lanes 0, 1 and 2 (the envelope
    // has the same form, its coefficient chosen by mask: a branch would mispredict on every noisy input).
    // The low cuts follow in lanes 0 and 1; lane 2 follows the envelope and is never used.
    Floats4 highCut = {channels_[0].highCut, channels_[1].highCut, envelope_, 0.0f};
    Floats4 lowCut = {channels_[0].lowCut, channels_[1].lowCut, 0.0f, 0.0f};
    const Floats4 rising = {plain.alphaHighCut, plain.alphaHighCut, 1.0f - plain.attack, 0.0f};
    const Floats4 falling = {plain.alphaHighCut, plain.alphaHighCut, 1.0f - plain.release, 0.0f};
    std::size_t write = write_;
    // Held in registers: the stores into the lines could otherwise alias them.
    const Doubles2 target = plain.target;
    const double alphaGlide = plain.alphaGlide, maximum = plain.maximum;
    const Doubles4 steps = plain.steps;
    const float alphaLowCut = plain.alphaLowCut, feedback = plain.feedback;
    const float duck = plain.duck, width = plain.width, dry = 1.0f - plain.mix, mix = plain.mix;
    const bool pingPong = plain.pingPong;

    // One step of the recursions, given a sample's reads and its input level; returns the high cut less
    // the low cut.
    const auto recur = [&](const Floats4& in) __attribute__((always_inline)) {
        phases += steps;
        phases = phases >= 1.0 ? phases - 1.0 : phases;
        highCut += (in - highCut) * (highCut < in ? rising : falling);
        lowCut += (highCut - lowCut) * alphaLowCut;
        return highCut - lowCut;
    };

    // At rest, with every read more than two groups behind the head, a group's reads all come before its
    // writes and the next group's, and, but where a line wraps, read neighbouring samples of neighbouring
    // positions: four loads give eight samples' neighbours. Everything but the recursions then runs
    // eight samples at a time.
    const Doubles2 glided = delay + (target - delay) * alphaGlide;
    const Doubles2 still = delay < maximum ? delay : maximum;
    // (A read within two samples of a whole line back, possible only at rates below 70 Hz, could reach
    // what the group writes.)
    const auto reaches = [&](double d) { return d >= 3 * kGroup + 4 && d <= lengthD - 2.0; };
    const bool steady = glided[0] == delay[0] && glided[1] == delay[1] && reaches(still[0]) && reaches(still[1]);
    const bool sameDelay = still[0] == still[1];

    // The cubics of the group at line position `at`.
    const auto readAt = [&](std::size_t at, Floats8& yL, Floats8& yR) __attribute__((always_inline)) {
        // Linked sides read at the same positions (referred to, not copied: a copy of the flag and the
        // wide fields would wait on each other's stores).
        GroupPositions atL, atR;
        positionsOf(atL, length, at, still[0]);
        if (!sameDelay)
            positionsOf(atR, length, at, still[1]);
        yL = readGroup(lineL, length, atL);
        yR = readGroup(lineR, length, sameDelay ? atL : atR);
    };

    // A group of samples between its recursions and its output.
    struct Recurred {
        Floats8 yL, yR, vLow, vHigh; // the reads; the high cuts less the low cuts, left and right alternating
        alignas(32) float envelopes[kGroup]; // kept only for ducking
    };
    // The recursions of the group from `n` on, read as yL and yR.
    const auto recurGroup = [&](Recurred& r, std::size_t n, auto ducking) __attribute__((always_inline)) {
        const Floats8 magnitudeL = abs8(load8(left + n));
        const Floats8 magnitudeR = right != nullptr ? abs8(load8(right + n)) : magnitudeL;
        const Floats8 level = magnitudeL < magnitudeR ? magnitudeR : magnitudeL;
        // Each step's reads and level side by side, as the recursion takes them.
        const Floats8 zero{};
        const Floats8 pairsLow = __builtin_shufflevector(r.yL, r.yR, 0, 8, 1, 9, 2, 10, 3, 11);
        const Floats8 pairsHigh = __builtin_shufflevector(r.yL, r.yR, 4, 12, 5, 13, 6, 14, 7, 15);
        const Floats8 levelsLow = __builtin_shufflevector(level, zero, 0, 8, 1, 9, 2, 10, 3, 11);
        const Floats8 levelsHigh = __builtin_shufflevector(level, zero, 4, 12, 5, 13, 6, 14, 7, 15);
        alignas(32) float steps4[4 * kGroup];
        store8(steps4, __builtin_shufflevector(pairsLow, levelsLow, 0, 1, 8, 9, 2, 3, 10, 11));
        store8(steps4 + 8, __builtin_shufflevector(pairsLow, levelsLow, 4, 5, 12, 13, 6, 7, 14, 15));
        store8(steps4 + 16, __builtin_shufflevector(pairsHigh, levelsHigh, 0, 1, 8, 9, 2, 3, 10, 11));
        store8(steps4 + 24, __builtin_shufflevector(pairsHigh, levelsHigh, 4, 5, 12, 13, 6, 7, 14, 15));
        Floats4 v[kGroup];
#pragma GCC unroll 8
        for (std::size_t m = 0; m < kGroup; ++m) {
            v[m] = recur(load4(steps4 + 4 * m));
            if constexpr (decltype(ducking)::value)
                r.envelopes[m] = highCut[2];
        }
        // Gathered in registers: a wide load of what the steps just stored would wait for the stores.
        r.vLow = __builtin_shufflevector(__builtin_shufflevector(v[0], v[1], 0, 1, 4, 5), __builtin_shufflevector(v[2], v[3], 0, 1, 4, 5),
                                         0, 1, 2, 3, 4, 5, 6, 7);
        r.vHigh = __builtin_shufflevector(__builtin_shufflevector(v[4], v[5], 0, 1, 4, 5), __builtin_shufflevector(v[6], v[7], 0, 1, 4, 5),
                                          0, 1, 2, 3, 4, 5, 6, 7);
    };
    // The line inputs and the output of the group from `n` on, written at line position `at`.
    const auto finishGroup = [&](const Recurred& r, std::size_t n, std::size_t at, auto ducking) __attribute__((always_inline)) {
        const Floats8 inL = load8(left + n);
        const Floats8 inR = right != nullptr ? load8(right + n) : inL;
        const Floats8 fbL = __builtin_shufflevector(r.vLow, r.vHigh, 0, 2, 4, 6, 8, 10, 12, 14) * feedback;
        const Floats8 fbR = __builtin_shufflevector(r.vLow, r.vHigh, 1, 3, 5, 7, 9, 11, 13, 15) * feedback;
        Floats8 xL = pingPong ? (inL + inR) / 2.0f + fbR : inL + fbL;
        Floats8 xR = pingPong ? fbL : inR + fbR;
        const auto loud = (abs8(xL) > kClipKnee) | (abs8(xR) > kClipKnee);
        const Ints4 loudHalves = __builtin_shufflevector(loud, loud, 0, 1, 2, 3) | __builtin_shufflevector(loud, loud, 4, 5, 6, 7);
        if (__builtin_expect(_mm_movemask_ps(_mm_castsi128_ps(reinterpret_cast<__m128i>(loudHalves))) != 0, 0))
            for (int lane = 0; lane < 8; ++lane) {
                xL[lane] = softClip(xL[lane]);
                xR[lane] = softClip(xR[lane]);
            }
        store8(lineL + at, xL);
        store8(lineR + at, xR);
        const Floats8 mid = (r.yL + r.yR) / 2.0f;
        const Floats8 side = (r.yL - r.yR) / 2.0f * width;
        Floats8 wetL = mid + side, wetR = mid - side;
        if constexpr (decltype(ducking)::value) {
            Floats8 gain;
            for (int lane = 0; lane < 8; ++lane)
                gain[lane] = duckGain(r.envelopes[lane], duck);
            wetL *= gain;
            wetR *= gain;
        }
        store8(left + n, inL * dry + wetL * mix);
        if (right != nullptr)
            store8(right + n, inR * dry + wetR * mix);
    };
    // Groups one after another from `n` on: each group's recursions run while the previous group's
    // output and the next group's reads, neither waiting on them, are worked out beside them.
    const auto groupsFrom = [&](std::size_t n, std::size_t groups, auto ducking) __attribute__((always_inline)) {
        Recurred done[3];
        readAt(write, done[0].yL, done[0].yR);
        for (std::size_t g = 0; g < groups; ++g) {
            // Before the previous group's writes, hence reads three groups behind the head.
            if (g + 1 < groups)
                readAt(write + (g + 1) * kGroup, done[(g + 1) % 3].yL, done[(g + 1) % 3].yR);
            recurGroup(done[g % 3], n + g * kGroup, ducking);
            if (g > 0)
                finishGroup(done[(g + 2) % 3], n + (g - 1) * kGroup, write + (g - 1) * kGroup, ducking);
        }
        finishGroup(done[(groups - 1) % 3], n + (groups - 1) * kGroup, write + (groups - 1) * kGroup, ducking);
    };

    std::size_t n = 0;
    while (n < samples) {
        const std::size_t groups = steady ? std::min(samples - n, length - write) / kGroup : 0;
        if (groups > 0) {
            if (duck > 0.0f)
                groupsFrom(n, groups, std::true_type{});
            else
                groupsFrom(n, groups, std::false_type{});
            n += groups * kGroup;
            write += groups * kGroup;
            if (write == length)
                write = 0;
            continue;
        }

        // One sample: while the delay glides, near a block's end or the line's, or with a delay shorter
        // than two groups.
        const float inL = left[n];
        const float inR = right != nullptr ? right[n] : inL;
        delay += (target - delay) * alphaGlide;
        const Doubles2 read = delay < maximum ? delay : maximum;
        Doubles2 p = static_cast<double>(static_cast<std::int64_t>(write)) - read;
        p = p < 0.0 ? p + lengthD : p;
        const auto iL = static_cast<std::int64_t>(p[0]);
        const auto iR = static_cast<std::int64_t>(p[1]);
        const Floats4 t = {static_cast<float>(p[0] - static_cast<double>(iL)), static_cast<float>(p[1] - static_cast<double>(iR)), 0.0f, 0.0f};
        const auto neighbours = [&](const float* line, std::int64_t i) {
            if (i >= 1 && i + 2 < static_cast<std::int64_t>(length))
                return _mm_loadu_ps(line + i - 1);
            const auto count = static_cast<std::int64_t>(length);
            return _mm_setr_ps(line[i == 0 ? count - 1 : i - 1], line[i], line[i + 1 >= count ? i + 1 - count : i + 1],
                               line[i + 2 >= count ? i + 2 - count : i + 2]);
        };
        const __m128 quadL = neighbours(lineL, iL);
        const __m128 quadR = neighbours(lineR, iR);
        // Lanes 0 and 1 carry left and right.
        const Floats4 q01 = _mm_unpacklo_ps(quadL, quadR);
        const Floats4 q23 = _mm_unpackhi_ps(quadL, quadR);
        const Floats4 q0 = q01;
        const Floats4 q1 = _mm_movehl_ps(q01, q01);
        const Floats4 q2 = q23;
        const Floats4 q3 = _mm_movehl_ps(q23, q23);
        const Floats4 y = catmullRom(q0, q1, q2, q3, t);

        const Floats4 fb = recur(Floats4{y[0], y[1], std::max(std::fabs(inL), std::fabs(inR)), 0.0f}) * feedback;
        const float xL = pingPong ? (inL + inR) / 2.0f + fb[1] : inL + fb[0];
        const float xR = pingPong ? fb[0] : inR + fb[1];
        lineL[write] = softClip(xL);
        lineR[write] = softClip(xR);
        if (++write == length)
            write = 0;

        const float gain = duck > 0.0f ? duckGain(highCut[2], duck) : 1.0f;
        const float mid = (y[0] + y[1]) / 2.0f;
        const float side = (y[0] - y[1]) / 2.0f * width;
        left[n] = inL * dry + (mid + side) * gain * mix;
        if (right != nullptr)
            right[n] = inR * dry + (mid - side) * gain * mix;
        ++n;
    }
    plain.delay = delay;
    plain.phases = phases;
    channels_[0].highCut = highCut[0];
    channels_[1].highCut = highCut[1];
    envelope_ = highCut[2];
    channels_[0].lowCut = lowCut[0];
    channels_[1].lowCut = lowCut[1];
    write_ = write;
}

// Compiled for processors with and without AVX2. Both round alike: the wide build leaves out FMA, so no
// product and sum are fused.
__attribute__((target("avx2"))) void DelayDevice::runPlainWide(Plain& plain, float* left, float* right, std::size_t samples)
{
    runPlain(plain, left, right, samples);
}

void DelayDevice::runPlainNarrow(Plain& plain, float* left, float* right, std::size_t samples)
{
    runPlain(plain, left, right, samples);
}

const std::vector<std::string>& DelayDevice::divisionNames()
{
    static const std::vector<std::string> names = {"1/32", "1/16T", "1/16", "1/16D", "1/8T", "1/8",  "1/8D",  "1/4T",
                                                   "1/4",  "1/4D",  "1/2T", "1/2",   "1/2D", "1 Bar", "2 Bars"};
    return names;
}

double DelayDevice::divisionBeats(int index)
{
    return kDivisionBeats[std::clamp(index, 0, kDivisions - 1)];
}

DelayDevice::DelayDevice()
{
    const auto& divisions = divisionNames();
    sync_ = add(params::makeBool("sync", "Sync", true));
    syncTime_ = add(params::makeChoice("syncTime", "Time", divisions, 6));
    timeMs_ = add(params::makeFloat("timeMs", "Time ms", {1.0f, 4000.0f, 0.0f, 0.300736f}, 350.0f, params::msText));
    feedback_ = add(params::makeFloat("feedback", "Feedback", {0.0f, 1.1f}, 0.4f, params::percentText));
    pingPong_ = add(params::makeBool("pingPong", "Ping Pong", true));
    lowCut_ = add(params::makeFloat("lowCut", "Low Cut", {20.0f, 2000.0f, 0.0f, 0.354358f}, 200.0f, params::hzText));
    highCut_ = add(params::makeFloat("highCut", "High Cut", {1000.0f, 20000.0f, 0.0f, 0.444854f}, 6000.0f, params::hzText));
    mix_ = add(params::makeFloat("mix", "Dry/Wet", {0.0f, 1.0f}, 0.3f, params::percentText));
    character_ = add(params::makeChoice("character", "Character", {"Clean", "Tape", "BBD", "Lo-Fi"}, 0));
    link_ = add(params::makeBool("link", "Link L/R", true));
    syncTimeR_ = add(params::makeChoice("syncTimeR", "Time R", divisions, 8));
    timeMsR_ = add(params::makeFloat("timeMsR", "Time R ms", {1.0f, 4000.0f, 0.0f, 0.300736f}, 500.0f, params::msText));
    drive_ = add(params::makeFloat("drive", "Drive", {0.0f, 1.0f}, 0.0f, params::percentText));
    pitch_ = add(params::makeFloat("pitch", "Pitch", {-12.0f, 12.0f}, 0.0f, pitchText));
    duck_ = add(params::makeFloat("duck", "Ducking", {0.0f, 1.0f}, 0.0f, params::percentText));
    freeze_ = add(params::makeBool("freeze", "Freeze", false));
    diffusion_ = add(params::makeFloat("diffusion", "Diffusion", {0.0f, 1.0f}, 0.0f, params::percentText));
    modDepth_ = add(params::makeFloat("modDepth", "Mod Depth", {0.0f, 1.0f}, 0.0f, params::percentText));
    modRate_ = add(params::makeFloat("modRate", "Mod Rate", {0.05f, 8.0f, 0.0f, 0.326269f}, 0.8f, params::hzText));
    width_ = add(params::makeFloat("width", "Width", {0.0f, 1.0f}, 1.0f, params::percentText));
}

DelayDevice::~DelayDevice() = default;

std::vector<pelorin::AudioProcessorParameter*> DelayDevice::getEditorParameters() const
{
    return {character_, sync_,     syncTime_, timeMs_,    feedback_,  pingPong_, mix_,
            link_,      syncTimeR_, timeMsR_, drive_,     pitch_,     lowCut_,   highCut_,
            duck_,      freeze_,   diffusion_, modDepth_, modRate_,   width_};
}

void DelayDevice::prepareToPlay(double newSampleRate, int)
{
    const double sr = usableSampleRate(newSampleRate);
    currentSampleRate = sr;
    for (auto& line : lines_)
        line.assign(static_cast<std::size_t>(sr * kLineSeconds) + 8, 0.0f);
    write_ = 0;
    delayLeft_ = delayRight_ = 0.0;
    for (int c = 0; c < 2; ++c) {
        Channel& channel = channels_[c];
        channel.highCut = channel.lowCut = 0.0f;
        channel.tone[0] = channel.tone[1] = 0.0f;
        channel.held = 0.0f;
        for (std::size_t i = 0; i < channel.diffusers.size(); ++i) {
            channel.diffusers[i].buffer.assign(static_cast<std::size_t>(kDiffuserMs[c][i] * 0.001 * sr) + 1, 0.0f);
            channel.diffusers[i].index = 0;
        }
        channel.pitch.assign(static_cast<std::size_t>(sr * kPitchBufferSeconds), 0.0f);
        channel.pitchIndex = 0;
        channel.pitchPhase = 0.0;
    }
    modulationPhase_ = wowPhase_ = flutterPhase_ = lofiPhase_ = 0.0;
    envelope_ = 0.0f;
    settings_.valid = false;
}

double DelayDevice::targetFor(bool sync, double tempo, int division, float milliseconds, double maximum) const
{
    const double seconds = sync ? divisionBeats(division) * 60.0 / tempo : milliseconds / 1000.0;
    return std::min(std::max(seconds * currentSampleRate, 1.0), maximum);
}

// Two read heads sweep through a short window at the rate that makes the pitch, each faded in and out by
// sin² so that their sum stays level while one of them jumps back.
float DelayDevice::shiftPitch(Channel& channel, float v, double ratio, double window) const
{
    auto& buffer = channel.pitch;
    const std::size_t size = buffer.size();
    buffer[channel.pitchIndex] = v;
    const double phase = channel.pitchPhase;
    double phase2 = phase + 0.5;
    if (phase2 >= 1.0)
        phase2 -= 1.0;
    const auto linear = [&](double p) {
        const auto i = static_cast<std::size_t>(p);
        const auto t = static_cast<float>(p - static_cast<double>(i));
        const float a = buffer[i % size];
        const float b = buffer[(i + 1) % size];
        return a + (b - a) * t;
    };
    const double index = static_cast<double>(channel.pitchIndex);
    const float s1 = linear(wrapBehind(index, phase * window + 2.0, size));
    const float s2 = linear(wrapBehind(index, phase2 * window + 2.0, size));
    const double w1 = std::sin(std::numbers::pi * phase);
    const double w2 = std::sin(std::numbers::pi * phase2);
    const auto out = static_cast<float>(s1 * w1 * w1 + s2 * w2 * w2);
    // Shifting up moves the phase backwards.
    const double next = phase + (1.0 - ratio) / window;
    channel.pitchPhase = next - std::floor(next);
    if (++channel.pitchIndex == size)
        channel.pitchIndex = 0;
    return out;
}

void DelayDevice::processBlock(pelorin::AudioBuffer& buffer, pelorin::AudioEvents&)
{
    const ScopedNoDenormals noDenormals;
    const std::size_t numChannels = buffer.getNumChannels();
    if (numChannels == 0 || lines_[0].empty())
        return;
    buffer.setNotClear();
    const double sr = currentSampleRate;
    const std::size_t length = lines_[0].size();
    const double maximum = static_cast<double>(length) - kLineMarginSeconds * sr;
    // The block's constants follow from the parameters and the tempo alone: while none of them moves,
    // those of the last block stand (their exponentials and skewed ranges cost more than a short block).
    const auto& parameters = getParameters();
    Settings& s = settings_;
    bool moved = !s.valid || parameters.size() > s.normalised.size();
    for (std::size_t i = 0; i < parameters.size() && i < s.normalised.size(); ++i) {
        const float value = parameters[i]->getValue();
        moved |= std::memcmp(&value, &s.normalised[i], sizeof value) != 0;
        s.normalised[i] = value;
    }
    const bool sync = params::isOn(*sync_);
    const double tempo = sync ? getHostTempo() : 0.0;
    moved |= std::memcmp(&tempo, &s.tempo, sizeof tempo) != 0;
    s.tempo = tempo;
    if (moved) {
        s.valid = true;
        targetLeft_ = targetFor(sync, tempo, params::choiceIndex(*syncTime_), params::plainValue(*timeMs_), maximum);
        targetRight_ = params::isOn(*link_)
                           ? targetLeft_
                           : targetFor(sync, tempo, params::choiceIndex(*syncTimeR_), params::plainValue(*timeMsR_), maximum);
        s.character = std::clamp(params::choiceIndex(*character_), 0, 3);
        const CharacterInfo& info = kCharacters[s.character];
        s.alphaGlide = 1.0 - std::exp(-1.0 / (kGlideSeconds * sr));
        s.alphaHighCut = static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * params::plainValue(*highCut_) / sr));
        s.alphaLowCut = static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * params::plainValue(*lowCut_) / sr));
        s.alphaTone = static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * info.toneHz / sr));
        s.drive = params::plainValue(*drive_) + info.addedDrive;
        s.pitch = params::plainValue(*pitch_);
        s.ratio = std::exp2(s.pitch / 12.0);
        s.diffusionGain = 0.7f * params::plainValue(*diffusion_);
        const float modDepth = params::plainValue(*modDepth_);
        s.depth = modDepth * 0.004 * sr;
        if (s.character == bbd)
            s.depth += kBbdExtraDepthSeconds * sr;
        s.wowDepth = s.character == tape ? (modDepth * 0.002 + 0.0012) * sr : 0.0;
        s.flutterDepth = s.character == tape ? kFlutterDepthSeconds * sr : 0.0;
        s.attack = static_cast<float>(std::exp(-1.0 / (kDuckAttackSeconds * sr)));
        s.release = static_cast<float>(std::exp(-1.0 / (kDuckReleaseSeconds * sr)));
        s.modulationStep = params::plainValue(*modRate_) / sr;
        s.freeze = params::isOn(*freeze_);
        s.pingPong = params::isOn(*pingPong_);
        s.feedback = params::plainValue(*feedback_);
        s.duck = params::plainValue(*duck_);
        s.width = params::plainValue(*width_);
        s.mix = params::plainValue(*mix_);
    }
    if (!(delayLeft_ > 0.0))
        delayLeft_ = targetLeft_;
    if (!(delayRight_ > 0.0))
        delayRight_ = targetRight_;

    const int character = s.character;
    const double alphaGlide = s.alphaGlide;
    const float alphaHighCut = s.alphaHighCut, alphaLowCut = s.alphaLowCut, alphaTone = s.alphaTone;
    const float drive = s.drive;
    const float k = 5.0f * drive + 1.0f;
    const bool pitchOn = std::fabs(s.pitch) > 0.01f;
    const double ratio = s.ratio;
    const float diffusionGain = s.diffusionGain;
    const double depth = s.depth, wowDepth = s.wowDepth, flutterDepth = s.flutterDepth;
    const float attack = s.attack, release = s.release;
    const double window = kPitchWindowSeconds * sr;
    const double modulationStep = s.modulationStep;
    const double wowStep = kWowHz / sr;
    const double flutterStep = kFlutterHz / sr;
    const double lofiStep = kLofiClockHz / sr;
    const bool freeze = s.freeze, pingPong = s.pingPong;
    const float feedback = s.feedback, duck = s.duck, width = s.width, mix = s.mix;

    const auto feedbackOf = [&](Channel& channel, float y) {
        channel.highCut += (y - channel.highCut) * alphaHighCut;
        channel.lowCut += (channel.highCut - channel.lowCut) * alphaLowCut;
        float v = channel.highCut - channel.lowCut;
        if (diffusionGain > 0.0f)
            for (Diffuser& d : channel.diffusers) {
                const float b = d.buffer[d.index];
                const float w = v + diffusionGain * b;
                d.buffer[d.index] = w;
                if (++d.index == d.buffer.size())
                    d.index = 0;
                v = b - diffusionGain * w;
            }
        if (pitchOn)
            v = shiftPitch(channel, v, ratio, window);
        return v * feedback;
    };
    const auto colour = [&](Channel& channel, float x, bool tick) {
        if (character == tape || character == lofi) {
            channel.tone[0] += (x - channel.tone[0]) * alphaTone;
            x = channel.tone[0];
        } else if (character == bbd) {
            channel.tone[0] += (x - channel.tone[0]) * alphaTone;
            channel.tone[1] += (channel.tone[0] - channel.tone[1]) * alphaTone;
            x = channel.tone[1];
        }
        if (drive > 0.0f)
            x = std::tanh(k * x) / k;
        if (character == lofi) {
            if (tick)
                channel.held = std::round(kLofiSteps * x) / kLofiSteps;
            x = channel.held;
        }
        return softClip(x);
    };

    float* left = buffer.getWritePointer(0);
    float* right = numChannels >= 2 ? buffer.getWritePointer(1) : nullptr;
    const std::size_t samples = buffer.getNumSamples();
    if (character == clean && !(drive > 0.0f) && !(diffusionGain > 0.0f) && !pitchOn && !freeze && !(depth > 0.0) &&
        !(wowDepth > 0.0)) {
        Plain plain;
        plain.delay = Doubles2{delayLeft_, delayRight_};
        plain.target = Doubles2{targetLeft_, targetRight_};
        plain.alphaGlide = alphaGlide;
        plain.maximum = maximum;
        plain.phases = Doubles4{modulationPhase_, wowPhase_, flutterPhase_, lofiPhase_};
        plain.steps = Doubles4{modulationStep, wowStep, flutterStep, lofiStep};
        plain.alphaHighCut = alphaHighCut;
        plain.alphaLowCut = alphaLowCut;
        plain.feedback = feedback;
        plain.attack = attack;
        plain.release = release;
        plain.duck = duck;
        plain.width = width;
        plain.mix = mix;
        plain.pingPong = pingPong;
        if (simd::wideAllowed())
            runPlainWide(plain, left, right, samples);
        else
            runPlainNarrow(plain, left, right, samples);
        delayLeft_ = plain.delay[0];
        delayRight_ = plain.delay[1];
        modulationPhase_ = plain.phases[0];
        wowPhase_ = plain.phases[1];
        flutterPhase_ = plain.phases[2];
        lofiPhase_ = plain.phases[3];
        return;
    }
    for (std::size_t n = 0; n < samples; ++n) {
        const float inL = left[n];
        const float inR = right != nullptr ? right[n] : inL;
        delayLeft_ += (targetLeft_ - delayLeft_) * alphaGlide;
        delayRight_ += (targetRight_ - delayRight_) * alphaGlide;
        modulationPhase_ = fraction(modulationPhase_ + modulationStep);
        wowPhase_ = fraction(wowPhase_ + wowStep);
        flutterPhase_ = fraction(flutterPhase_ + flutterStep);
        double readLeft = delayLeft_;
        double readRight = delayRight_;
        // Without depth the oscillators only keep time: their terms would add zero.
        if (wowDepth > 0.0) {
            const double shared = (std::sin(2.0 * std::numbers::pi * wowPhase_) + 1.0) * wowDepth +
                                  (std::sin(2.0 * std::numbers::pi * flutterPhase_) + 1.0) * flutterDepth;
            readLeft += shared;
            readRight += shared;
        }
        if (depth > 0.0) {
            readLeft += (std::sin(2.0 * std::numbers::pi * modulationPhase_) + 1.0) * depth;
            readRight += (std::cos(2.0 * std::numbers::pi * modulationPhase_) + 1.0) * depth;
        }
        readLeft = std::min(maximum, readLeft);
        readRight = std::min(maximum, readRight);
        const auto head = static_cast<double>(write_);
        const float yL = catmullRom(lines_[0], wrapBehind(head, readLeft, length));
        const float yR = catmullRom(lines_[1], wrapBehind(head, readRight, length));

        float xL, xR;
        if (freeze) {
            xL = pingPong ? yR : yL;
            xR = pingPong ? yL : yR;
        } else {
            const float fbL = feedbackOf(channels_[0], yL);
            const float fbR = feedbackOf(channels_[1], yR);
            if (pingPong) {
                xL = (inL + inR) / 2.0f + fbR;
                xR = fbL;
            } else {
                xL = inL + fbL;
                xR = inR + fbR;
            }
            lofiPhase_ += lofiStep;
            const bool tick = lofiPhase_ >= 1.0;
            if (tick)
                lofiPhase_ -= 1.0;
            xL = colour(channels_[0], xL, tick);
            xR = colour(channels_[1], xR, tick);
        }
        lines_[0][write_] = xL;
        lines_[1][write_] = xR;
        if (++write_ == length)
            write_ = 0;

        const float level = std::max(std::fabs(inL), std::fabs(inR));
        const float c = envelope_ < level ? attack : release;
        envelope_ += (level - envelope_) * (1.0f - c);
        const float gain = duck > 0.0f ? duckGain(envelope_, duck) : 1.0f;
        const float mid = (yL + yR) / 2.0f;
        const float side = (yL - yR) / 2.0f * width;
        left[n] = inL * (1.0f - mix) + (mid + side) * gain * mix;
        if (right != nullptr)
            right[n] = inR * (1.0f - mix) + (mid - side) * gain * mix;
    }
}

} // namespace tambrel
