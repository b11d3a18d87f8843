#include "tambrel/ReverbDevice.h"

#include "tambrel/Interpolation.h"
#include "tambrel/Params.h"
#include "tambrel/Rotor.h"

#include "pelorin/core/TextConversion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tambrel {

namespace {

struct Mode {
    double delayScale;
    float earlyLevel;
    double earlySpreadMs;
    float lineAllPass;
    float lateLevel;
    bool bloom;
};

constexpr Mode kModes[] = {
    {0.42, 0.85f, 22.0, 0.55f, 0.75f, false}, // Room
    {0.65, 0.6f, 38.0, 0.6f, 0.9f, false},    // Chamber
    {1.0, 0.32f, 65.0, 0.6f, 1.0f, false},    // Hall
    {0.55, 0.0f, 1.0, 0.72f, 1.0f, false},    // Plate
    {1.55, 0.25f, 110.0, 0.65f, 1.0f, false}, // Cathedral
    {0.38, 1.0f, 28.0, 0.45f, 0.4f, false},   // Ambience
    {1.1, 0.0f, 1.0, 0.7f, 1.0f, true},       // Bloom
};

constexpr double kLineMs[] = {22.7, 25.9, 29.3, 32.1, 35.9, 39.7, 43.1, 47.9,
                              52.3, 56.9, 61.7, 66.1, 71.3, 77.9, 84.1, 91.3};
constexpr double kLineAllPassMs[] = {1.3, 2.9, 1.7, 3.7, 2.3, 4.1, 1.9, 5.3, 2.7, 4.7, 3.1, 5.9, 2.1, 4.3, 3.3, 5.1};
constexpr float kInputSign[] = {1, -1, -1, 1, 1, 1, -1, -1, 1, -1, 1, -1, -1, 1, 1, 1};
constexpr float kLeftSign[] = {1, -1, 1, 1, -1, 1, -1, -1, 1, 1, -1, 1, -1, 1, 1, -1};
constexpr float kRightSign[] = {1, 1, -1, 1, 1, -1, -1, 1, -1, 1, 1, -1, -1, -1, 1, 1};

constexpr int kTaps = 12;
constexpr float kLeftTap[] = {0.07f, 0.13f, 0.19f, 0.26f, 0.34f, 0.41f, 0.49f, 0.58f, 0.67f, 0.77f, 0.88f, 1.0f};
constexpr float kRightTap[] = {0.05f, 0.11f, 0.22f, 0.29f, 0.37f, 0.45f, 0.53f, 0.61f, 0.71f, 0.82f, 0.91f, 0.97f};
// e^(-2.2 · left position).
constexpr float kTapGain[] = {0.85727f, 0.75126f, 0.65836f, 0.56440f, 0.47331f, 0.40576f,
                              0.34028f, 0.27915f, 0.22901f, 0.18378f, 0.14428f, 0.11080f};
constexpr float kLeftTapSign[] = {1, -1, 1, 1, -1, 1, -1, 1, 1, -1, 1, -1};
constexpr float kRightTapSign[] = {-1, 1, 1, -1, 1, 1, -1, -1, 1, 1, -1, 1};

constexpr double kDiffuserSeconds[] = {0.0047, 0.0036, 0.0127, 0.0093};
constexpr double kBloomSeconds[] = {0.023, 0.037, 0.059};
// Each bloom time at the largest size factor, 1.6.
constexpr double kBloomBufferSeconds[] = {0.0368, 0.0592, 0.0944};
constexpr float kBloomGain = 0.72f;

// Lines are sized for the largest mode's delay scale at the largest size factor.
constexpr double kLargestScale = 1.55 * 1.6;
// Room beyond the longest delay for the modulation, which reaches 2 · 0.0025 · sr at full depth.
constexpr double kModulationRoomSeconds = 0.005;
// The upper delay limit keeps this much below the line's end.
constexpr double kLimitMarginSeconds = 0.004;
constexpr double kMinimumLineDelay = 8.0;
constexpr double kPreDelayBufferSeconds = 0.21;
constexpr double kEarlyBufferSeconds = 0.176;
constexpr double kCrossoverHz = 220.0;
constexpr double kGlideSeconds = 0.08;
constexpr float kMaximumDecayGain = 0.998f;
constexpr std::uint32_t kSeed = 0x2468ACE;
constexpr int kVintage = 0;
constexpr int kClassic = 1;
constexpr int kClean = 2;

double sizeFactor(double size)
{
    return 1.25 * size + 0.35;
}

std::string secondsText(float value, int)
{
    return pelorin::formatDouble(value, 1) + " s";
}

std::string factorText(float value, int)
{
    return pelorin::formatDouble(value, 2) + "x";
}

float allPass(std::vector<float>& buffer, std::size_t& index, std::size_t length, float x, float g)
{
    const float b = buffer[index];
    const float v = x + g * b;
    buffer[index] = v;
    if (++index >= length)
        index = 0;
    return b - g * v;
}

// One stage of butterflies `span` apart; a constant span lets the compiler unroll and vectorise it.
template <int span>
void butterflies(float* x)
{
    for (int i = 0; i < ReverbDevice::kLines; i += 2 * span)
        for (int j = i; j < i + span; ++j) {
            const float a = x[j];
            const float b = x[j + span];
            x[j] = a + b;
            x[j + span] = a - b;
        }
}

// Natural-order 16-point Hadamard transform in place: out[j] = Σ (−1)^popcount(j & k) in[k].
void hadamard(float* x)
{
    static_assert(ReverbDevice::kLines == 16);
    butterflies<1>(x);
    butterflies<2>(x);
    butterflies<4>(x);
    butterflies<8>(x);
}

} // namespace

float ReverbDevice::Section::process(float x)
{
    const float y = b0 * x + s1;
    s1 = s2 + b1 * x - a1 * y;
    s2 = b2 * x - a2 * y;
    return y;
}

ReverbDevice::ReverbDevice()
{
    preDelay_ = add(params::makeFloat("preDelay", "Pre-Delay", {0.0f, 200.0f}, 10.0f, params::msText));
    size_ = add(params::makeFloat("size", "Size", {0.0f, 1.0f}, 0.5f, params::percentText));
    decay_ = add(params::makeFloat("decay", "Decay", {0.2f, 20.0f, 0.0f, 0.321979f}, 2.0f, secondsText));
    damping_ = add(params::makeFloat("damping", "High Cut", {1000.0f, 20000.0f, 0.0f, 0.444854f}, 6000.0f, params::hzText));
    lowCut_ = add(params::makeFloat("lowCut", "Low Cut", {20.0f, 1000.0f, 0.0f, 0.409034f}, 120.0f, params::hzText));
    width_ = add(params::makeFloat("width", "Width", {0.0f, 1.0f}, 1.0f, params::percentText));
    mix_ = add(params::makeFloat("mix", "Dry/Wet", {0.0f, 1.0f}, 0.3f, params::percentText));
    mode_ = add(params::makeChoice("mode", "Mode", {"Room", "Chamber", "Hall", "Plate", "Cathedral", "Ambience", "Bloom"}, 2));
    character_ = add(params::makeChoice("character", "Character", {"Vintage", "Classic", "Clean"}, 2));
    diffusion_ = add(params::makeFloat("diffusion", "Diffusion", {0.0f, 1.0f}, 0.75f, params::percentText));
    modDepth_ = add(params::makeFloat("modDepth", "Mod Depth", {0.0f, 1.0f}, 0.35f, params::percentText));
    modRate_ = add(params::makeFloat("modRate", "Mod Rate", {0.05f, 5.0f, 0.0f, 0.367314f}, 0.6f, params::hzText));
    bassDecay_ = add(params::makeFloat("bassDecay", "Bass Decay", {0.5f, 3.0f, 0.0f, 0.544514f}, 1.2f, factorText));
    early_ = add(params::makeFloat("early", "Early", {0.0f, 1.0f}, 0.5f, params::percentText));
}

ReverbDevice::~ReverbDevice() = default;

std::vector<pelorin::AudioProcessorParameter*> ReverbDevice::getEditorParameters() const
{
    return {mode_, character_, preDelay_, size_, decay_, bassDecay_, mix_, diffusion_, early_, modDepth_, modRate_,
            lowCut_, damping_, width_};
}

double ReverbDevice::tailSeconds() const
{
    return params::plainValue(*decay_) * std::max(params::plainValue(*bassDecay_), 1.0f) * 1.2 +
           params::plainValue(*preDelay_) / 1000.0 + 0.3;
}

float ReverbDevice::random()
{
    std::uint32_t s = randomState_;
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    randomState_ = s;
    return static_cast<float>(static_cast<double>(s) * 0x1p-31 - 1.0);
}

void ReverbDevice::prepareToPlay(double newSampleRate, int)
{
    const double sr = usableSampleRate(newSampleRate);
    currentSampleRate = sr;
    randomState_ = kSeed;
    for (int j = 0; j < kLines; ++j) {
        Line& line = lines_[static_cast<std::size_t>(j)];
        line.buffer.assign(static_cast<std::size_t>(kLineMs[j] * 0.001 * kLargestScale * sr + kModulationRoomSeconds * sr) + 8, 0.0f);
        line.allPass.assign(static_cast<std::size_t>(kLineAllPassMs[j] * 0.001 * kLargestScale * sr) + 2, 0.0f);
        line.write = 0;
        line.allPassIndex = 0;
        line.low = line.highCut = 0.0f;
        line.phase = j / 16.0;
        line.rateMultiplier = 0.6 + 0.05 * ((7 * j) % 16);
        line.previous = random();
        line.next = random();
    }
    for (std::size_t i = 0; i < diffusers_.size(); ++i) {
        diffusers_[i].buffer.assign(static_cast<std::size_t>(sr * kDiffuserSeconds[i]) + 1, 0.0f);
        diffusers_[i].index = 0;
    }
    for (std::size_t i = 0; i < bloom_.size(); ++i) {
        bloom_[i].buffer.assign(static_cast<std::size_t>(sr * kBloomBufferSeconds[i]) + 2, 0.0f);
        bloom_[i].index = 0;
    }
    preDelayLine_.assign(static_cast<std::size_t>(sr * kPreDelayBufferSeconds) + 2, 0.0f);
    earlyLine_.assign(static_cast<std::size_t>(sr * kEarlyBufferSeconds) + 4, 0.0f);
    preDelayWrite_ = earlyWrite_ = 0;
    lowCutState_ = 0.0f;
    for (Section& section : characterFilter_)
        section.s1 = section.s2 = 0.0f;
    designedCharacter_ = -1;
    updateNetwork(true);
}

void ReverbDevice::updateNetwork(bool reset)
{
    const double sr = currentSampleRate;
    const Mode& mode = kModes[std::clamp(params::choiceIndex(*mode_), 0, 6)];
    const double m = sizeFactor(params::plainValue(*size_)) * mode.delayScale;
    const double decay = params::plainValue(*decay_);
    const double bassDecay = params::plainValue(*bassDecay_);
    for (int j = 0; j < kLines; ++j) {
        Line& line = lines_[static_cast<std::size_t>(j)];
        const double maximum = static_cast<double>(line.buffer.size()) - kLimitMarginSeconds * sr - 4.0;
        line.target = std::min(std::max(kLineMs[j] * 0.001 * m * sr, kMinimumLineDelay), maximum);
        if (reset)
            line.current = line.target;
        const int n = static_cast<int>(kLineAllPassMs[j] * 0.001 * m * sr);
        const int limit = static_cast<int>(line.allPass.size()) - 1;
        line.allPassLength = n > limit ? limit : std::max(n, 1);
        const double l = -3.0 * (line.allPassLength + line.target);
        line.lowGain = static_cast<float>(std::min<double>(kMaximumDecayGain, std::pow(10.0, l / (sr * decay * bassDecay))));
        line.midGain = static_cast<float>(std::min<double>(kMaximumDecayGain, std::pow(10.0, l / (sr * decay))));
        line.highGain = static_cast<float>(std::min<double>(kMaximumDecayGain, std::pow(10.0, l / (0.25 * sr * decay))));
    }
}

void ReverbDevice::designCharacter(int character)
{
    designedCharacter_ = character;
    const double sr = currentSampleRate;
    const double f = character == kVintage ? 7000.0 : character == kClassic ? 11000.0 : 0.0;
    for (Section& s : characterFilter_) {
        if (f <= 0.0 || f >= 0.45 * sr) {
            s.b0 = 1.0f;
            s.b1 = s.b2 = s.a1 = s.a2 = 0.0f;
            continue;
        }
        const double w = 2.0 * std::numbers::pi * f / sr;
        const double alpha = std::sin(w) / 1.2; // Q 0.6
        const double a0 = 1.0 + alpha;
        s.b0 = s.b2 = static_cast<float>((1.0 - std::cos(w)) / 2.0 / a0);
        s.b1 = static_cast<float>((1.0 - std::cos(w)) / a0);
        s.a1 = static_cast<float>(-2.0 * std::cos(w) / a0);
        s.a2 = static_cast<float>((1.0 - alpha) / a0);
    }
}

void ReverbDevice::processBlock(pelorin::AudioBuffer& buffer, pelorin::AudioEvents&)
{
    const ScopedNoDenormals noDenormals;
    const std::size_t channels = buffer.getNumChannels();
    if (channels == 0 || preDelayLine_.empty())
        return;
    buffer.setNotClear();
    const double sr = currentSampleRate;
    updateNetwork(false);
    const int character = std::clamp(params::choiceIndex(*character_), 0, 2);
    if (character != designedCharacter_)
        designCharacter(character);

    const Mode& mode = kModes[std::clamp(params::choiceIndex(*mode_), 0, 6)];
    const double size = params::plainValue(*size_);
    const auto alphaLow = static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * params::plainValue(*lowCut_) / sr));
    const auto alphaCross = static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * kCrossoverHz / sr));
    const auto alphaHighCut = static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * params::plainValue(*damping_) / sr));
    const double alphaGlide = 1.0 - std::exp(-1.0 / (kGlideSeconds * sr));
    const int preDelay = std::clamp(static_cast<int>(params::plainValue(*preDelay_) * 0.001 * sr), 0,
                                    static_cast<int>(preDelayLine_.size()) - 1);
    const double mix = params::plainValue(*mix_);
    const auto dryGain = static_cast<float>(std::cos(mix * std::numbers::pi / 2.0));
    const auto wetGain = static_cast<float>(std::sin(mix * std::numbers::pi / 2.0));
    const float diffusion = params::plainValue(*diffusion_);
    const float g = 0.75f * diffusion;
    const float d = mode.lineAllPass * (0.4f + 0.6f * diffusion);
    const float earlyGain = 0.9f * mode.earlyLevel * params::plainValue(*early_);
    const float lateGain = 2.0f * mode.lateLevel;
    double depth = params::plainValue(*modDepth_) * 0.0025 * sr;
    if (character == kClean)
        depth *= 0.5;
    double rate = params::plainValue(*modRate_) / sr;
    if (character == kVintage)
        rate *= 0.6;
    const double spread = std::min(static_cast<double>(earlyLine_.size()) - 2.0,
                                   sizeFactor(size) * mode.earlySpreadMs * 0.001 * sr);
    std::size_t leftTap[kTaps], rightTap[kTaps];
    std::size_t longestTap = 0;
    for (int i = 0; i < kTaps; ++i) {
        leftTap[i] = static_cast<std::size_t>(std::max(1, static_cast<int>(kLeftTap[i] * spread)));
        rightTap[i] = static_cast<std::size_t>(std::max(1, static_cast<int>(kRightTap[i] * spread)));
        longestTap = std::max({longestTap, leftTap[i], rightTap[i]});
    }
    // The lines' state side by side for the block, so that the steps every line takes alike run on
    // several lines at once; the modulation's sine (Classic: of 2π·phase) or cosine (the others: of
    // π·phase) is turned by a fixed angle per sample from exact values at the block's start.
    const double turn = character == kClassic ? 2.0 * std::numbers::pi : std::numbers::pi;
    const bool classic = character == kClassic;
    struct Bank {
        alignas(16) double current[kLines], target[kLines], phase[kLines], step[kLines];
        alignas(16) double cosine[kLines], sine[kLines], stepCosine[kLines], stepSine[kLines];
        alignas(16) double reach[kLines];
        alignas(16) float previous[kLines], next[kLines], low[kLines], highCut[kLines];
        alignas(16) float lowGain[kLines], midGain[kLines], highGain[kLines];
        alignas(16) float q0[kLines], q1[kLines], q2[kLines], q3[kLines], t[kLines], z[kLines];
        float* buffer[kLines];
        float* allPass[kLines];
        std::int64_t length[kLines], write[kLines];
        int allPassIndex[kLines], allPassLength[kLines];
    } bank;
    for (int j = 0; j < kLines; ++j) {
        Line& line = lines_[static_cast<std::size_t>(j)];
        bank.current[j] = line.current;
        bank.target[j] = line.target;
        bank.phase[j] = line.phase;
        bank.step[j] = line.rateMultiplier * rate;
        Rotor rotor;
        rotor.start(turn * line.phase, turn * bank.step[j]);
        bank.cosine[j] = rotor.cosine;
        bank.sine[j] = rotor.sine;
        bank.stepCosine[j] = rotor.stepCosine;
        bank.stepSine[j] = rotor.stepSine;
        bank.previous[j] = line.previous;
        bank.next[j] = line.next;
        bank.low[j] = line.low;
        bank.highCut[j] = line.highCut;
        bank.lowGain[j] = line.lowGain;
        bank.midGain[j] = line.midGain;
        bank.highGain[j] = line.highGain;
        bank.buffer[j] = line.buffer.data();
        bank.allPass[j] = line.allPass.data();
        bank.length[j] = static_cast<std::int64_t>(line.buffer.size());
        bank.write[j] = static_cast<std::int64_t>(line.write);
        bank.allPassIndex[j] = line.allPassIndex;
        bank.allPassLength[j] = line.allPassLength;
    }
    const float width = params::plainValue(*width_);
    const std::size_t preLength = preDelayLine_.size();
    const std::size_t earlyLength = earlyLine_.size();

    float* left = buffer.getWritePointer(0);
    float* right = channels >= 2 ? buffer.getWritePointer(1) : nullptr;
    const std::size_t samples = buffer.getNumSamples();
    float outputs[kLines];
    for (std::size_t n = 0; n < samples; ++n) {
        const float inL = left[n];
        const float inR = right != nullptr ? right[n] : inL;
        const float x = (inL + inR) / 2.0f;
        preDelayLine_[preDelayWrite_] = x;
        const std::size_t readAt = preDelayWrite_ >= static_cast<std::size_t>(preDelay)
                                       ? preDelayWrite_ - static_cast<std::size_t>(preDelay)
                                       : preDelayWrite_ + preLength - static_cast<std::size_t>(preDelay);
        const float delayed = preDelayLine_[readAt];
        if (++preDelayWrite_ == preLength)
            preDelayWrite_ = 0;

        lowCutState_ += (delayed - lowCutState_) * alphaLow;
        const float h = delayed - lowCutState_;

        earlyLine_[earlyWrite_] = h;
        float earlyL = 0.0f;
        float earlyR = 0.0f;
        if (earlyGain > 0.0f && earlyWrite_ >= longestTap) {
            // No tap reaches back past the buffer's start.
            const float* early = earlyLine_.data() + earlyWrite_;
            for (int i = 0; i < kTaps; ++i) {
                earlyL += kTapGain[i] * kLeftTapSign[i] * early[-static_cast<std::ptrdiff_t>(leftTap[i])];
                earlyR += kTapGain[i] * kRightTapSign[i] * early[-static_cast<std::ptrdiff_t>(rightTap[i])];
            }
        } else if (earlyGain > 0.0f) {
            for (int i = 0; i < kTaps; ++i) {
                const std::size_t l = earlyWrite_ >= leftTap[i] ? earlyWrite_ - leftTap[i] : earlyWrite_ + earlyLength - leftTap[i];
                const std::size_t r = earlyWrite_ >= rightTap[i] ? earlyWrite_ - rightTap[i] : earlyWrite_ + earlyLength - rightTap[i];
                earlyL += kTapGain[i] * kLeftTapSign[i] * earlyLine_[l];
                earlyR += kTapGain[i] * kRightTapSign[i] * earlyLine_[r];
            }
        }
        if (++earlyWrite_ == earlyLength)
            earlyWrite_ = 0;

        float k = h;
        for (AllPass& diffuser : diffusers_)
            k = allPass(diffuser.buffer, diffuser.index, diffuser.buffer.size(), k, g);
        if (mode.bloom) {
            // The bloom stage follows the size within the block.
            const double bloomSize = sizeFactor(params::plainValue(*size_));
            for (std::size_t i = 0; i < bloom_.size(); ++i) {
                AllPass& stage = bloom_[i];
                const int longest = static_cast<int>(stage.buffer.size()) - 1;
                const auto length = static_cast<std::size_t>(
                    std::clamp(static_cast<int>(bloomSize * kBloomSeconds[i] * sr), 1, longest));
                if (stage.index >= length)
                    stage.index = 0;
                k = allPass(stage.buffer, stage.index, length, k, kBloomGain);
            }
        }

        for (int j = 0; j < kLines; ++j) {
            bank.current[j] += (bank.target[j] - bank.current[j]) * alphaGlide;
            bank.phase[j] += bank.step[j];
            const double c = bank.cosine[j] * bank.stepCosine[j] - bank.sine[j] * bank.stepSine[j];
            bank.sine[j] = bank.sine[j] * bank.stepCosine[j] + bank.cosine[j] * bank.stepSine[j];
            bank.cosine[j] = c;
        }
        for (int j = 0; j < kLines; ++j)
            if (bank.phase[j] >= 1.0) {
                bank.phase[j] -= 1.0;
                bank.previous[j] = bank.next[j];
                bank.next[j] = random();
                // A whole cycle less is half a turn back for the half-speed rotor of the smooth shape.
                if (!classic) {
                    bank.cosine[j] = -bank.cosine[j];
                    bank.sine[j] = -bank.sine[j];
                }
            }
        if (classic)
            for (int j = 0; j < kLines; ++j)
                bank.reach[j] = (bank.sine[j] + 1.0) * depth + bank.current[j];
        else
            for (int j = 0; j < kLines; ++j) {
                const double modulation = bank.previous[j] + (bank.next[j] - bank.previous[j]) * (0.5 - 0.5 * bank.cosine[j]);
                bank.reach[j] = (modulation + 1.0) * depth + bank.current[j];
            }
        for (int j = 0; j < kLines; ++j) {
            const std::int64_t count = bank.length[j];
            const double p = wrapBehind(static_cast<double>(bank.write[j]), bank.reach[j], static_cast<std::size_t>(count));
            const auto i = static_cast<std::int64_t>(p);
            bank.t[j] = static_cast<float>(p - static_cast<double>(i));
            const float* line = bank.buffer[j];
            if (i >= 1 && i + 2 < count) {
                // Away from the ends, as almost always: no index wraps.
                bank.q0[j] = line[i - 1];
                bank.q1[j] = line[i];
                bank.q2[j] = line[i + 1];
                bank.q3[j] = line[i + 2];
            } else {
                bank.q0[j] = line[i == 0 ? count - 1 : i - 1];
                bank.q1[j] = line[i];
                bank.q2[j] = line[i + 1 >= count ? i + 1 - count : i + 1];
                bank.q3[j] = line[i + 2 >= count ? i + 2 - count : i + 2];
            }
        }
        for (int j = 0; j < kLines; ++j)
            bank.z[j] = catmullRom(bank.q0[j], bank.q1[j], bank.q2[j], bank.q3[j], bank.t[j]);
        for (int j = 0; j < kLines; ++j) {
            // The line's all-pass.
            float& stored = bank.allPass[j][bank.allPassIndex[j]];
            const float b = stored;
            const float v = bank.z[j] - d * b;
            stored = v;
            if (++bank.allPassIndex[j] >= bank.allPassLength[j])
                bank.allPassIndex[j] = 0;
            bank.z[j] = b + d * v;
        }
        for (int j = 0; j < kLines; ++j) {
            const float z = bank.z[j];
            bank.low[j] += (z - bank.low[j]) * alphaCross;
            bank.highCut[j] += (z - bank.highCut[j]) * alphaHighCut;
            outputs[j] = (z - bank.highCut[j]) * bank.highGain[j] + bank.low[j] * bank.lowGain[j] +
                         (bank.highCut[j] - bank.low[j]) * bank.midGain[j];
        }

        float lateL = 0.0f;
        float lateR = 0.0f;
        for (int j = 0; j < kLines; ++j) {
            lateL += kLeftSign[j] * outputs[j];
            lateR += kRightSign[j] * outputs[j];
        }
        hadamard(outputs);
        for (int j = 0; j < kLines; ++j) {
            bank.buffer[j][bank.write[j]] = 0.25f * outputs[j] + 0.5f * kInputSign[j] * k;
            if (++bank.write[j] == bank.length[j])
                bank.write[j] = 0;
        }

        const float wetL = characterFilter_[0].process(earlyGain * earlyL + 0.25f * lateGain * lateL);
        const float wetR = characterFilter_[1].process(earlyGain * earlyR + 0.25f * lateGain * lateR);
        const float mid = (wetL + wetR) / 2.0f;
        const float side = (wetL - wetR) / 2.0f * width;
        left[n] = inL * dryGain + (mid + side) * wetGain;
        if (right != nullptr)
            right[n] = inR * dryGain + (mid - side) * wetGain;
    }

    for (int j = 0; j < kLines; ++j) {
        Line& line = lines_[static_cast<std::size_t>(j)];
        line.current = bank.current[j];
        line.phase = bank.phase[j];
        line.previous = bank.previous[j];
        line.next = bank.next[j];
        line.low = bank.low[j];
        line.highCut = bank.highCut[j];
        line.write = static_cast<std::size_t>(bank.write[j]);
        line.allPassIndex = bank.allPassIndex[j];
    }
}

} // namespace tambrel
