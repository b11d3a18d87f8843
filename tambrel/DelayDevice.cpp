#include "tambrel/DelayDevice.h"

#include "tambrel/Interpolation.h"
#include "tambrel/Params.h"
#include "tambrel/Simd.h"

#include "pelorin/core/TextConversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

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

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi" // the wide vectors stay inside always-inlined code
using Doubles2 = double __attribute__((vector_size(16)));
using Doubles4 = double __attribute__((vector_size(32)));
using Floats4 = float __attribute__((vector_size(16)));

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

__attribute__((always_inline)) inline Floats4 load4(const float* from)
{
    Floats4 v;
    std::memcpy(&v, from, sizeof v);
    return v;
}

__attribute__((always_inline)) inline Floats4 abs4(const Floats4& x)
{
    return x < 0.0f ? -x : x;
}

// Full reduction from −15 dBFS, none below −45 dBFS.
__attribute__((always_inline)) inline float duckGain(float envelope, float duck)
{
    const float u = std::clamp((20.0f * std::log10(std::max(envelope, 1e-6f)) + 45.0f) / 30.0f, 0.0f, 1.0f);
    return 1.0f - 0.9f * duck * u;
}

// The cubic reads of `count` samples from the head `write` on, `delay` behind each (at least a run),
// four samples at a time; lanes past `count` are read but not used.
__attribute__((always_inline)) inline void readRun(const float* line, std::size_t length, std::size_t write, double delay,
                                                   std::size_t count, float* out)
{
    using Ints4 = int __attribute__((vector_size(16)));
    const auto last = static_cast<int>(length);
    const auto lengthD = static_cast<double>(length);
    for (std::size_t g = 0; g < count; g += 4) {
        const Doubles4 head = static_cast<double>(static_cast<std::int64_t>(write + g)) + Doubles4{0.0, 1.0, 2.0, 3.0};
        Doubles4 p = head - delay;
        p = p < 0.0 ? p + lengthD : p;
        const Ints4 whole = __builtin_convertvector(p, Ints4);
        const Floats4 t = __builtin_convertvector(p - __builtin_convertvector(whole, Doubles4), Floats4);
        const int i = whole[0];
        const auto steps = whole - i;
        Floats4 q0, q1, q2, q3;
        if (__builtin_expect(steps[1] == 1 && steps[2] == 2 && steps[3] == 3 && i >= 1 && i + 5 < last, 1)) {
            q0 = _mm_loadu_ps(line + i - 1);
            q1 = _mm_loadu_ps(line + i);
            q2 = _mm_loadu_ps(line + i + 1);
            q3 = _mm_loadu_ps(line + i + 2);
        } else {
            for (int m = 0; m < 4; ++m) {
                const int at = whole[m];
                q0[m] = line[at == 0 ? last - 1 : at - 1];
                q1[m] = line[at];
                q2[m] = line[at + 1 >= last ? at + 1 - last : at + 1];
                q3[m] = line[at + 2 >= last ? at + 2 - last : at + 2];
            }
        }
        const Floats4 k1 = (q3 - q0) / 2.0f + 1.5f * (q1 - q2);
        const Floats4 k2 = q0 - 2.5f * q1 + 2.0f * q2 - q3 / 2.0f;
        const Floats4 k3 = (q2 - q0) / 2.0f;
        const Floats4 y = ((k1 * t + k2) * t + k3) * t + q1;
        std::memcpy(out + g, &y, sizeof y);
    }
}

__attribute__((always_inline)) inline void DelayDevice::runPlain(Plain& plain, float* left, float* right, std::size_t samples)
{
    const std::size_t length = lines_[0].size();
    const auto lengthD = static_cast<double>(length);
    float* lineL = lines_[0].data();
    float* lineR = lines_[1].data();
    Doubles2 delay = plain.delay;
    Doubles4 phases = plain.phases;
    Floats4 highCut = {channels_[0].highCut, channels_[1].highCut, 0.0f, 0.0f};
    Floats4 lowCut = {channels_[0].lowCut, channels_[1].lowCut, 0.0f, 0.0f};
    float envelope = envelope_;
    std::size_t write = write_;
    // 1 − c for the attack and release coefficients, the envelope's step towards the level.
    const Floats4 attackStep = {1.0f - plain.attack, 0.0f, 0.0f, 0.0f};
    const Floats4 releaseStep = {1.0f - plain.release, 0.0f, 0.0f, 0.0f};
    // Held in registers: the stores into the lines could otherwise alias them.
    const Doubles2 target = plain.target;
    const double alphaGlide = plain.alphaGlide, maximum = plain.maximum;
    const Doubles4 steps = plain.steps;
    const float alphaHighCut = plain.alphaHighCut, alphaLowCut = plain.alphaLowCut, feedback = plain.feedback;
    const float duck = plain.duck, width = plain.width, dry = 1.0f - plain.mix, mix = plain.mix;
    const bool pingPong = plain.pingPong;
    // What follows the read, the same for both ways of reading.
    const auto finish = [&](std::size_t n, float inL, float inR, const Floats4& y) __attribute__((always_inline)) {
        highCut += (y - highCut) * alphaHighCut;
        lowCut += (highCut - lowCut) * alphaLowCut;
        const Floats4 fb = (highCut - lowCut) * feedback;
        float xL, xR;
        if (pingPong) {
            xL = (inL + inR) / 2.0f + fb[1];
            xR = fb[0];
        } else {
            xL = inL + fb[0];
            xR = inR + fb[1];
        }
        lineL[write] = softClip(xL);
        lineR[write] = softClip(xR);
        if (++write == length)
            write = 0;

        // Choosing the coefficient by mask: a branch would mispredict on every noisy input.
        const Floats4 level = {std::max(std::fabs(inL), std::fabs(inR)), 0.0f, 0.0f, 0.0f};
        const Floats4 before = {envelope, 0.0f, 0.0f, 0.0f};
        const Floats4 rise = before < level ? attackStep : releaseStep;
        envelope = (before + (level - before) * rise)[0];
        const float gain = duck > 0.0f ? duckGain(envelope, duck) : 1.0f;
        const float mid = (y[0] + y[1]) / 2.0f;
        const float side = (y[0] - y[1]) / 2.0f * width;
        left[n] = inL * dry + (mid + side) * gain * mix;
        if (right != nullptr)
            right[n] = inR * dry + (mid - side) * gain * mix;
    };

    // At rest, with every read at least a run behind the head, a run's reads all come before its writes
    // and, but where a line wraps, read neighbouring samples of neighbouring positions: four loads give
    // four samples' neighbours.
    const Doubles2 glided = delay + (target - delay) * alphaGlide;
    const Doubles2 still = delay < maximum ? delay : maximum;
    constexpr std::size_t kRun = 256; // samples a run: its arrays stay small on the stack
    std::size_t n = 0;
    if (glided[0] == delay[0] && glided[1] == delay[1] && still[0] >= kRun + 4 && still[1] >= kRun + 4) {
        alignas(16) float ys[2][kRun + 4];
        alignas(16) float fbs[2][kRun];
        alignas(16) float envelopes[kRun];
        while (n < samples) {
            const std::size_t count = std::min({kRun, samples - n, length - write});
            readRun(lineL, length, write, still[0], count, ys[0]);
            readRun(lineR, length, write, still[1], count, ys[1]);
            // The recursions first, sample by sample: the feedback filters, the envelope, the oscillators.
            for (std::size_t m = 0; m < count; ++m) {
                const float inL = left[n + m];
                const float inR = right != nullptr ? right[n + m] : inL;
                phases += steps;
                phases = phases >= 1.0 ? phases - 1.0 : phases;
                const Floats4 y = {ys[0][m], ys[1][m], 0.0f, 0.0f};
                highCut += (y - highCut) * alphaHighCut;
                lowCut += (highCut - lowCut) * alphaLowCut;
                const Floats4 fb = (highCut - lowCut) * feedback;
                fbs[0][m] = fb[0];
                fbs[1][m] = fb[1];
                const Floats4 level = {std::max(std::fabs(inL), std::fabs(inR)), 0.0f, 0.0f, 0.0f};
                const Floats4 before = {envelope, 0.0f, 0.0f, 0.0f};
                const Floats4 rise = before < level ? attackStep : releaseStep;
                envelope = (before + (level - before) * rise)[0];
                envelopes[m] = envelope;
            }
            // Then what needs no recursion, four samples at a time: the line inputs and the output.
            std::size_t m = 0;
            for (; m + 4 <= count; m += 4) {
                const Floats4 inL = load4(left + n + m);
                const Floats4 inR = right != nullptr ? load4(right + n + m) : inL;
                const Floats4 fbL = load4(fbs[0] + m);
                const Floats4 fbR = load4(fbs[1] + m);
                Floats4 xL = pingPong ? (inL + inR) / 2.0f + fbR : inL + fbL;
                Floats4 xR = pingPong ? fbL : inR + fbR;
                const auto loud = (abs4(xL) > kClipKnee) | (abs4(xR) > kClipKnee);
                if (__builtin_expect((loud[0] | loud[1] | loud[2] | loud[3]) != 0, 0))
                    for (int lane = 0; lane < 4; ++lane) {
                        xL[lane] = softClip(xL[lane]);
                        xR[lane] = softClip(xR[lane]);
                    }
                std::memcpy(lineL + write + m, &xL, sizeof xL);
                std::memcpy(lineR + write + m, &xR, sizeof xR);
                Floats4 gain = Floats4{} + 1.0f;
                if (duck > 0.0f)
                    for (int lane = 0; lane < 4; ++lane)
                        gain[lane] = duckGain(envelopes[m + static_cast<std::size_t>(lane)], duck);
                const Floats4 yL = load4(ys[0] + m);
                const Floats4 yR = load4(ys[1] + m);
                const Floats4 mid = (yL + yR) / 2.0f;
                const Floats4 side = (yL - yR) / 2.0f * width;
                const Floats4 outL = inL * dry + (mid + side) * gain * mix;
                std::memcpy(left + n + m, &outL, sizeof outL);
                if (right != nullptr) {
                    const Floats4 outR = inR * dry + (mid - side) * gain * mix;
                    std::memcpy(right + n + m, &outR, sizeof outR);
                }
            }
            for (; m < count; ++m) {
                const float inL = left[n + m];
                const float inR = right != nullptr ? right[n + m] : inL;
                const float xL = pingPong ? (inL + inR) / 2.0f + fbs[1][m] : inL + fbs[0][m];
                const float xR = pingPong ? fbs[0][m] : inR + fbs[1][m];
                lineL[write + m] = softClip(xL);
                lineR[write + m] = softClip(xR);
                const float gain = duck > 0.0f ? duckGain(envelopes[m], duck) : 1.0f;
                const float mid = (ys[0][m] + ys[1][m]) / 2.0f;
                const float side = (ys[0][m] - ys[1][m]) / 2.0f * width;
                left[n + m] = inL * dry + (mid + side) * gain * mix;
                if (right != nullptr)
                    right[n + m] = inR * dry + (mid - side) * gain * mix;
            }
            n += count;
            write += count;
            if (write == length)
                write = 0;
        }
    }
    for (; n < samples; ++n) {
        const float inL = left[n];
        const float inR = right != nullptr ? right[n] : inL;
        delay += (target - delay) * alphaGlide;
        phases += steps;
        phases = phases >= 1.0 ? phases - 1.0 : phases;
        const Doubles2 read = delay < maximum ? delay : maximum;
        // One length added at most: a read never reaches further back than the line.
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
        const Floats4 k1 = (q3 - q0) / 2.0f + 1.5f * (q1 - q2);
        const Floats4 k2 = q0 - 2.5f * q1 + 2.0f * q2 - q3 / 2.0f;
        const Floats4 k3 = (q2 - q0) / 2.0f;
        const Floats4 y = ((k1 * t + k2) * t + k3) * t + q1;

        finish(n, inL, inR, y);
    }
    plain.delay = delay;
    plain.phases = phases;
    channels_[0].highCut = highCut[0];
    channels_[1].highCut = highCut[1];
    channels_[0].lowCut = lowCut[0];
    channels_[1].lowCut = lowCut[1];
    envelope_ = envelope;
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
#pragma GCC diagnostic pop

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
}

double DelayDevice::targetFor(bool sync, int division, float milliseconds, double maximum) const
{
    const double seconds = sync ? divisionBeats(division) * 60.0 / getHostTempo() : milliseconds / 1000.0;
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
    const bool sync = params::isOn(*sync_);
    targetLeft_ = targetFor(sync, params::choiceIndex(*syncTime_), params::plainValue(*timeMs_), maximum);
    targetRight_ = params::isOn(*link_) ? targetLeft_
                                        : targetFor(sync, params::choiceIndex(*syncTimeR_), params::plainValue(*timeMsR_), maximum);
    if (!(delayLeft_ > 0.0))
        delayLeft_ = targetLeft_;
    if (!(delayRight_ > 0.0))
        delayRight_ = targetRight_;

    const int character = std::clamp(params::choiceIndex(*character_), 0, 3);
    const CharacterInfo& info = kCharacters[character];
    const double alphaGlide = 1.0 - std::exp(-1.0 / (kGlideSeconds * sr));
    const auto alphaHighCut = static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * params::plainValue(*highCut_) / sr));
    const auto alphaLowCut = static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * params::plainValue(*lowCut_) / sr));
    const auto alphaTone = static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * info.toneHz / sr));
    const float drive = params::plainValue(*drive_) + info.addedDrive;
    const float k = 5.0f * drive + 1.0f;
    const float pitch = params::plainValue(*pitch_);
    const bool pitchOn = std::fabs(pitch) > 0.01f;
    const double ratio = std::exp2(pitch / 12.0);
    const float diffusionGain = 0.7f * params::plainValue(*diffusion_);
    const float modDepth = params::plainValue(*modDepth_);
    double depth = modDepth * 0.004 * sr;
    if (character == bbd)
        depth += kBbdExtraDepthSeconds * sr;
    const double wowDepth = character == tape ? (modDepth * 0.002 + 0.0012) * sr : 0.0;
    const double flutterDepth = character == tape ? kFlutterDepthSeconds * sr : 0.0;
    const auto attack = static_cast<float>(std::exp(-1.0 / (kDuckAttackSeconds * sr)));
    const auto release = static_cast<float>(std::exp(-1.0 / (kDuckReleaseSeconds * sr)));
    const double window = kPitchWindowSeconds * sr;
    const double modulationStep = params::plainValue(*modRate_) / sr;
    const double wowStep = kWowHz / sr;
    const double flutterStep = kFlutterHz / sr;
    const double lofiStep = kLofiClockHz / sr;
    const bool freeze = params::isOn(*freeze_);
    const bool pingPong = params::isOn(*pingPong_);
    const float feedback = params::plainValue(*feedback_);
    const float duck = params::plainValue(*duck_);
    const float width = params::plainValue(*width_);
    const float mix = params::plainValue(*mix_);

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
