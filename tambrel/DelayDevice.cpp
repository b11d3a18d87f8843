#include "tambrel/DelayDevice.h"

#include "tambrel/Interpolation.h"
#include "tambrel/Params.h"

#include "pelorin/core/TextConversion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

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

} // namespace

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
        // Keeps every value written to a line below 1, so feedback above 1 cannot run away. In single
        // precision 0.9 + 0.1 · tanh rounds to 1 itself once tanh saturates, hence the last limit.
        const float magnitude = std::fabs(x);
        if (magnitude > kClipKnee)
            x = std::copysign(std::min(kClipKnee + 0.1f * std::tanh(10.0f * (magnitude - kClipKnee)), kBelowOne), x);
        return x;
    };

    float* left = buffer.getWritePointer(0);
    float* right = numChannels >= 2 ? buffer.getWritePointer(1) : nullptr;
    const std::size_t samples = buffer.getNumSamples();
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
        float gain = 1.0f;
        if (duck > 0.0f) {
            const float u = std::clamp((20.0f * std::log10(std::max(envelope_, 1e-6f)) + 45.0f) / 30.0f, 0.0f, 1.0f);
            gain = 1.0f - 0.9f * duck * u;
        }
        const float mid = (yL + yR) / 2.0f;
        const float side = (yL - yR) / 2.0f * width;
        left[n] = inL * (1.0f - mix) + (mid + side) * gain * mix;
        if (right != nullptr)
            right[n] = inR * (1.0f - mix) + (mid - side) * gain * mix;
    }
}

} // namespace tambrel
