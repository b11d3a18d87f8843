#include "audio/Compressor.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>

namespace lirvo::dsp {

namespace {

// Floors that only guard odd settings; the effect's own ranges stay above them.
constexpr double kMinAttackMs = 0.1;
constexpr double kMinReleaseMs = 1.0;
// Below this the detector reads silence, so the logarithm never sees 0.
constexpr float kSilence = 1e-6f;
constexpr float kSilenceDb = -120.0f;

// 20·log10(2) and log2(10)/20: decibels to and from powers of two.
constexpr float kDbPerOctave = 6.0205999132796239f;
constexpr float kOctavesPerDb = 0.16609640474436813f;

// log2 of a positive finite float to about 1e-7, which is 1e-6 dB: the library's logarithm and power
// cost more than the rest of the compressor together.
float fastLog2(float x)
{
    const auto bits = std::bit_cast<std::uint32_t>(x);
    int exponent = static_cast<int>((bits >> 23) & 0xFF) - 127;
    float m = std::bit_cast<float>((bits & 0x007FFFFFu) | 0x3F800000u); // [1, 2)
    if (m > 1.41421356f) { // centre the mantissa on 1 for a short series
        m *= 0.5f;
        ++exponent;
    }
    const float t = (m - 1.0f) / (m + 1.0f);
    const float t2 = t * t;
    // 2·atanh(t) = ln(m), to t^7
    const float ln = 2.0f * t * (1.0f + t2 * (1.0f / 3 + t2 * (1.0f / 5 + t2 * (1.0f / 7))));
    return static_cast<float>(exponent) + ln * 1.4426950408889634f;
}

// 2^v for v in [-126, 126] (clamped), relative error about 1e-7.
float fastExp2(float v)
{
    v = v > -126.0f ? std::min(v, 126.0f) : -126.0f; // NaN too
    // floor without a library call: v is within ±126, so the conversion is exact.
    auto wholeInt = static_cast<int>(v);
    if (static_cast<float>(wholeInt) > v)
        --wholeInt;
    const auto whole = static_cast<float>(wholeInt);
    const float y = (v - whole) * 0.6931471805599453f; // ln(2^f), in [0, ln 2)
    const float e = 1.0f + y * (1.0f + y * (0.5f + y * (1.0f / 6 + y * (1.0f / 24 + y * (1.0f / 120 + y * (1.0f / 720 + y * (1.0f / 5040)))))));
    const auto scale = std::bit_cast<float>(static_cast<std::uint32_t>(wholeInt + 127) << 23);
    return e * scale;
}

constexpr int kChunk = 256;

// Below this the envelope is 0 dB for every purpose; letting it decay further only makes denormals.
constexpr float kEnvelopeFloor = 1e-12f;

} // namespace

void Compressor::process(float* left, float* right, std::int32_t count, const CompressorSettings& s)
{
    const double fs = sampleRate;
    // Kept in double: at long times 1 − c is a few parts per million, too coarse in single precision.
    const double ca = std::exp(-1.0 / (std::max(s.attack, kMinAttackMs) * 0.001 * fs));
    const double cr = std::exp(-1.0 / (std::max(s.release, kMinReleaseMs) * 0.001 * fs));
    const float makeup = static_cast<float>(std::pow(10.0, s.makeup / 20.0));
    const float threshold = static_cast<float>(s.threshold);
    const float knee = static_cast<float>(std::max(s.knee, 0.0));
    const float slope = static_cast<float>(1.0 / std::max(s.ratio, 1.0));
    const float invRatio = std::isnan(slope) ? 1.0f : slope; // a NaN ratio acts as 1
    float env = envelopeDb;
    // In chunks, three passes: the static curve and the gains have no memory, so the compiler can run
    // them several samples at a time; only the envelope between them is a recursion.
    float target[kChunk];
    for (std::int32_t at = 0; at < count; at += kChunk) {
        const int n = static_cast<int>(std::min<std::int32_t>(kChunk, count - at));
        float* l = left + at;
        float* r = right + at;
        for (int i = 0; i < n; ++i) {
            const float x = std::max(std::abs(l[i]), std::abs(r[i]));
            const float level = x > kSilence ? kDbPerOctave * fastLog2(x) : kSilenceDb;
            const float d = level - threshold;
            float out;
            if (knee > 0 ? 2 * d < -knee : d < 0)
                out = level;
            else if (knee > 0 && 2 * std::abs(d) <= knee)
                out = level + (invRatio - 1) * (d + knee / 2) * (d + knee / 2) / (2 * knee);
            else
                out = threshold + d * invRatio;
            // Never a boost; a NaN setting must not poison the envelope until the next seek.
            const float change = out - level;
            target[i] = change <= 0 ? change : 0.0f;
        }
        for (int i = 0; i < n; ++i) {
            const double c = target[i] < env ? ca : cr;
            env = static_cast<float>(c * env + (1 - c) * target[i]);
            if (!(std::abs(env) >= kEnvelopeFloor)) // NaN from odd settings too
                env = 0.0f;
            target[i] = env;
        }
        for (int i = 0; i < n; ++i) {
            const float gain = fastExp2(target[i] * kOctavesPerDb) * makeup;
            l[i] *= gain;
            r[i] *= gain;
        }
    }
    envelopeDb = env;
}

} // namespace lirvo::dsp
