/*
 * Adds a stereo reverb built from sixteen feedback delay lines to the incoming signal.
 * prepareToPlay must run first, as it sizes and clears the buffers; until then processBlock leaves
 * the audio untouched. Each block re-reads the parameters, lets updateNetwork derive delays and
 * decay gains, packs the line state into a Block, lets run work on that sample by sample and
 * copies the changed state back. In run the input goes through pre-delay and low cut, then in
 * parallel to the early taps and through the diffusers into the lines, whose outputs are mixed by
 * a Hadamard transform and fed back.
 */
#include "tambrel/ReverbDevice.h"

#include "tambrel/Interpolation.h"
#include "tambrel/Params.h"
#include "tambrel/Rotor.h"
#include "tambrel/Simd.h"

#include "pelorin/core/NumberText.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include <immintrin.h>

namespace tambrel {

namespace {

// What a mode fixes apart from the parameters. `delayScale` multiplies the line and line all-pass
// times together with the size factor, `earlySpreadMs` is the time of the last early tap at size
// factor 1, and `bloom` switches in the extra all-passes before the lines.
struct Mode {
    double delayScale;
    float earlyLevel;
    double earlySpreadMs;
    float lineAllPass;
    float lateLevel;
    bool bloom;
};

// Indexed by the mode choice, so the rows must keep the order of the names in the constructor. A
// larger delay scale than 1.55 or a longer spread than 110 ms also needs kLargestScale or
// kEarlyBufferSeconds raised, or the delays are cut to the buffers' limits.
constexpr Mode kModes[] = {
    {0.42, 0.85f, 22.0, 0.55f, 0.75f, false}, // Room
    {0.65, 0.6f, 38.0, 0.6f, 0.9f, false},    // Chamber
    {1.0, 0.32f, 65.0, 0.6f, 1.0f, false},    // Hall
    {0.55, 0.0f, 1.0, 0.72f, 1.0f, false},    // Plate
    {1.55, 0.25f, 110.0, 0.65f, 1.0f, false}, // Cathedral
    {0.38, 1.0f, 28.0, 0.45f, 0.4f, false},   // Ambience
    {1.1, 0.0f, 1.0, 0.7f, 1.0f, true},       // Bloom
};

// Delay of each line in milliseconds at scale 1. In Hall at size 0.5 the scale is 0.975, so the
// first line runs at 22.7 · 0.975 = 22.1 ms, 1062 samples at 48 kHz.
constexpr double kLineMs[] = {22.7, 25.9, 29.3, 32.1, 35.9, 39.7, 43.1, 47.9,
                              52.3, 56.9, 61.7, 66.1, 71.3, 77.9, 84.1, 91.3};
constexpr double kLineAllPassMs[] = {1.3, 2.9, 1.7, 3.7, 2.3, 4.1, 1.9, 5.3, 2.7, 4.7, 3.1, 5.9, 2.1, 4.3, 3.3, 5.1};
// Polarity with which each line takes the input. It is a float table because run loads it four
// entries at a time as a vector.
constexpr float kInputSign[] = {1, -1, -1, 1, 1, 1, -1, -1, 1, -1, 1, -1, -1, 1, 1, 1};
// The left and right outputs sum the same sixteen lines under different signs, which is what sets
// the two late channels apart.
constexpr float kLeftSign[] = {1, -1, 1, 1, -1, 1, -1, -1, 1, 1, -1, 1, -1, 1, 1, -1};
constexpr float kRightSign[] = {1, 1, -1, 1, 1, -1, -1, 1, -1, 1, 1, -1, -1, -1, 1, 1};

constexpr int kTaps = 12;
// Tap positions as fractions of the early spread, different for left and right so that the early
// reflections differ between the channels.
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
// In samples. The interpolation reads up to two samples newer than the whole read position, so a
// delay of at least 8 keeps those reads behind the write position.
constexpr double kMinimumLineDelay = 8.0;
constexpr double kPreDelayBufferSeconds = 0.21;
// The longest spread, 110 ms, at the largest size factor: 0.110 · 1.6 = 0.176.
constexpr double kEarlyBufferSeconds = 0.176;
constexpr double kCrossoverHz = 220.0;
constexpr double kGlideSeconds = 0.08;
// Upper bound on the gains of all three bands. It stays below 1 so that the loop loses energy on
// each pass even where a long decay over a short line would ask for nearly 1.
constexpr float kMaximumDecayGain = 0.998f;
constexpr std::uint32_t kSeed = 0x2468ACE;
// These three must match the order of the names in the character choice.
constexpr int kVintage = 0;
constexpr int kClassic = 1;
constexpr int kClean = 2;

double sizeFactor(double size)
{
    // Maps size 0 to 0.35, 0.5 to 0.975 and 1 to 1.6. The buffer constants above are worked out
    // for 1.6, so a steeper curve needs them changed as well.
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

__attribute__((always_inline)) inline float allPass(std::vector<float>& buffer, std::size_t& index, std::size_t length, float x, float g)
{
    // The sample stored `length` calls ago, since the index comes back to the same slot after that
    // many steps. The output b − g·v passes all frequencies at equal level for |g| < 1 and smears
    // them in time; with g = 0 it is a plain delay of `length` samples. `index` must lie inside
    // the buffer on entry.
    const float b = buffer[index];
    const float v = x + g * b;
    buffer[index] = v;
    if (++index >= length)
        index = 0;
    return b - g * v;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
constexpr int kQuads = ReverbDevice::kLines / 4;
// Four lanes of the lines' state; element by element the same arithmetic as on one line.
using Doubles = double __attribute__((vector_size(32)));
using Floats = float __attribute__((vector_size(16)));
using Ints = int __attribute__((vector_size(16)));
using Words = std::int64_t __attribute__((vector_size(32)));

// Always inlined, so the wide vectors never cross a call (the warning about their passing is moot).
template <typename Vector, typename T>
__attribute__((always_inline)) inline Vector load(const T* from)
{
    Vector v;
    // Copying bytes puts no alignment demand on `from`, so it also serves tables that are not
    // declared with alignas.
    std::memcpy(&v, from, sizeof v);
    return v;
}

template <typename Vector, typename T>
__attribute__((always_inline)) inline void store(T* to, const Vector& v)
{
    std::memcpy(to, &v, sizeof v);
}

// Natural-order 16-point Hadamard transform of the sixteen lines, four to a vector, in place:
// out[j] = Σ (−1)^popcount(j & k) in[k]. The butterflies 1 and 2 apart within each vector, then 4 and 8
// apart across them: the same sums and differences in the same order as one stage after another.
__attribute__((always_inline)) inline void hadamard(Floats* x)
{
    static_assert(ReverbDevice::kLines == 16);
    for (int q = 0; q < kQuads; ++q) {
        // For lanes {1, 2, 3, 4} this first pair of shuffles yields {3, −1, 7, −1}, and the
        // second, on lanes two apart, yields {10, −2, −4, 0}.
        Floats a = __builtin_shufflevector(x[q], x[q], 0, 0, 2, 2);
        Floats b = __builtin_shufflevector(x[q], x[q], 1, 1, 3, 3);
        x[q] = __builtin_shufflevector(a + b, a - b, 0, 5, 2, 7);
        a = __builtin_shufflevector(x[q], x[q], 0, 1, 0, 1);
        b = __builtin_shufflevector(x[q], x[q], 2, 3, 2, 3);
        x[q] = __builtin_shufflevector(a + b, a - b, 0, 1, 6, 7);
    }
    for (int q = 0; q < kQuads; q += 2) {
        const Floats a = x[q];
        x[q] = a + x[q + 1];
        x[q + 1] = a - x[q + 1];
    }
    for (int q = 0; q < 2; ++q) {
        const Floats a = x[q];
        x[q] = a + x[q + 2];
        x[q + 2] = a - x[q + 2];
    }
}

} // namespace

ReverbDevice::ReverbDevice()
{
    preDelay_ = add(params::makeFloat("preDelay", "Pre-Delay", {0.0f, 200.0f}, 10.0f, params::msText));
    size_ = add(params::makeFloat("size", "Size", {0.0f, 1.0f}, 0.5f, params::percentText));
    decay_ = add(params::makeFloat("decay", "Decay", {0.2f, 20.0f, 0.0f, 0.321979f}, 2.0f, secondsText));
    damping_ = add(params::makeFloat("damping", "High Cut", {1000.0f, 20000.0f, 0.0f, 0.444854f}, 6000.0f, params::hzText));
    lowCut_ = add(params::makeFloat("lowCut", "Low Cut", {20.0f, 1000.0f, 0.0f, 0.409034f}, 120.0f, params::hzText));
    width_ = add(params::makeFloat("width", "Width", {0.0f, 1.0f}, 1.0f, params::percentText));
    mix_ = add(params::makeFloat("mix", "Dry/Wet", {0.0f, 1.0f}, 0.3f, params::percentText));
    // The index of a name selects the row of kModes.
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
    // The order differs from that in which the constructor adds the parameters.
    return {mode_, character_, preDelay_, size_, decay_, bassDecay_, mix_, diffusion_, early_, modDepth_, modRate_,
            lowCut_, damping_, width_};
}

double ReverbDevice::tailSeconds() const
{
    // Takes the longer of the plain and the bass decay, since a bass factor below 1 leaves the
    // middle band ringing longest, and adds a fifth, the pre-delay and 0.3 s. The defaults give 2
    // · 1.2 · 1.2 + 0.01 + 0.3 = 3.19 s.
    return params::plainValue(*decay_) * std::max(params::plainValue(*bassDecay_), 1.0f) * 1.2 +
           params::plainValue(*preDelay_) / 1000.0 + 0.3;
}

float ReverbDevice::random()
{
    // A 32-bit xorshift generator. Its state must not be zero, as zero would map to itself for
    // ever; the seed is nonzero and the steps keep it so. The result is scaled to −1 to 1: a state
    // of 0x80000000 gives 0.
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
    // Reseeded on each call, so the modulation runs through the same random sequence after every
    // prepare.
    randomState_ = kSeed;
    for (int j = 0; j < kLines; ++j) {
        Line& line = lines_[static_cast<std::size_t>(j)];
        // At 48 kHz the longest line gets 10868 samples of delay at the largest scale, 240 for the
        // modulation and 8 spare, 11116 in all. Sizing for the largest scale here lets mode and
        // size change during playback without allocating.
        line.buffer.assign(static_cast<std::size_t>(kLineMs[j] * 0.001 * kLargestScale * sr + kModulationRoomSeconds * sr) + 8, 0.0f);
        line.allPass.assign(static_cast<std::size_t>(kLineAllPassMs[j] * 0.001 * kLargestScale * sr) + 2, 0.0f);
        line.write = 0;
        line.allPassIndex = 0;
        line.low = line.highCut = 0.0f;
        // Start phases are spread evenly over the cycle, so that the lines do not reach their
        // turning points together.
        line.phase = j / 16.0;
        line.rateMultiplier = 0.6 + 0.05 * ((7 * j) % 16);
        // The two random points between which the Vintage and Clean modulation moves during the
        // first cycle.
        line.previous = random();
        line.next = random();
    }
    for (std::size_t i = 0; i < diffusers_.size(); ++i) {
        // The diffusers run over their whole buffer, so its size is their delay: 226 samples for
        // the first at 48 kHz, whatever the size parameter says.
        diffusers_[i].buffer.assign(static_cast<std::size_t>(sr * kDiffuserSeconds[i]) + 1, 0.0f);
        diffusers_[i].index = 0;
    }
    for (std::size_t i = 0; i < bloom_.size(); ++i) {
        // Sized for the largest size factor; run then uses just the leading part that the current
        // size calls for.
        bloom_[i].buffer.assign(static_cast<std::size_t>(sr * kBloomBufferSeconds[i]) + 2, 0.0f);
        bloom_[i].index = 0;
    }
    preDelayLine_.assign(static_cast<std::size_t>(sr * kPreDelayBufferSeconds) + 2, 0.0f);
    earlyLength_ = static_cast<std::size_t>(sr * kEarlyBufferSeconds) + 4;
    // Twice over, each sample written into both halves, so that every tap reads without wrapping.
    earlyLine_.assign(2 * earlyLength_, 0.0f);
    preDelayWrite_ = earlyWrite_ = 0;
    lowCutState_ = 0.0f;
    for (Section& section : characterFilter_)
        section.s1 = section.s2 = 0.0f;
    // Matches no character, so the next block designs the filters again for the new sample rate.
    designedCharacter_ = -1;
    // Needs the buffers sized above, as it limits the delays by them. With `reset` the delays
    // start at their targets instead of gliding there from stale values.
    updateNetwork(true);
}

// Works out each line's target delay, all-pass length and three decay gains from the parameters.
// Apart from a reset it leaves `current` alone, so that run can glide towards the new target
// without a jump.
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
        // The upper limit is applied last, so it wins should the two bounds ever cross.
        line.target = std::min(std::max(kLineMs[j] * 0.001 * m * sr, kMinimumLineDelay), maximum);
        if (reset)
            line.current = line.target;
        const int n = static_cast<int>(kLineAllPassMs[j] * 0.001 * m * sr);
        const int limit = static_cast<int>(line.allPass.size()) - 1;
        // Between 1 and one less than the buffer's size. The length changes at once rather than
        // gliding, and run copes with an index left beyond a shortened length.
        line.allPassLength = n > limit ? limit : std::max(n, 1);
        // A pass through the line and its all-pass takes `allPassLength + target` samples, and a
        // level of 10^−3, or −60 dB, is due after the decay time. For 4800 samples at 48 kHz and a
        // decay of 2 s the exponent is −14400/96000 = −0.15, a gain of 0.708: twenty passes of −3
        // dB in 2 s. The bass factor stretches that time for the low band.
        const double l = -3.0 * (line.allPassLength + line.target);
        line.lowGain = static_cast<float>(std::min<double>(kMaximumDecayGain, std::pow(10.0, l / (sr * decay * bassDecay))));
        line.midGain = static_cast<float>(std::min<double>(kMaximumDecayGain, std::pow(10.0, l / (sr * decay))));
        // The band above the high cut dies away in a quarter of the decay time.
        line.highGain = static_cast<float>(std::min<double>(kMaximumDecayGain, std::pow(10.0, l / (0.25 * sr * decay))));
    }
}

// Designs the low-pass that colours the wet signal, the same for each channel: second order at 7
// kHz for Vintage and 11 kHz for Classic, and a pass-through for Clean.
void ReverbDevice::designCharacter(int character)
{
    designedCharacter_ = character;
    const double sr = currentSampleRate;
    const double f = character == kVintage ? 7000.0 : character == kClassic ? 11000.0 : 0.0;
    for (Section& s : characterFilter_) {
        // A corner too near half the sample rate also turns the filter into a pass-through. At
        // 22.05 kHz the limit is 9922 Hz, so Classic goes unfiltered while Vintage keeps its 7
        // kHz.
        if (f <= 0.0 || f >= 0.45 * sr) {
            s.b0 = 1.0f;
            s.b1 = s.b2 = s.a1 = s.a2 = 0.0f;
            continue;
        }
        const double w = 2.0 * std::numbers::pi * f / sr;
        const double alpha = std::sin(w) / 1.2; // Q 0.6
        const double a0 = 1.0 + alpha;
        // The three feed-forward terms stand at 1 : 2 : 1, and all are divided by a0 so that the
        // gain at 0 Hz is exactly 1.
        s.b0 = s.b2 = static_cast<float>((1.0 - std::cos(w)) / 2.0 / a0);
        s.b1 = static_cast<float>((1.0 - std::cos(w)) / a0);
        s.a1 = static_cast<float>(-2.0 * std::cos(w) / a0);
        s.a2 = static_cast<float>((1.0 - alpha) / a0);
    }
}

// The lines' state side by side for a block, so that the steps every line takes alike run on several
// lines at once, with the block's constants.
struct ReverbDevice::Block {
    // The per-line arrays hold the lines in order, four neighbours to a vector. Delays, phases and
    // the rotor are doubles, while the audio state and gains are floats.
    alignas(32) double current[kLines], target[kLines], phase[kLines], step[kLines];
    alignas(32) double cosine[kLines], sine[kLines], stepCosine[kLines], stepSine[kLines];
    alignas(32) float previous[kLines], next[kLines], low[kLines], highCut[kLines];
    alignas(32) float lowGain[kLines], midGain[kLines], highGain[kLines];
    alignas(32) int length[kLines], write[kLines], allPassIndex[kLines], allPassLength[kLines];
    // Point into the lines' own buffers, so samples written through them need no copying back.
    // They hold for one block.
    float* buffer[kLines];
    float* allPass[kLines];

    bool glide, classic, bloom;
    double alphaGlide, depth, sr;
    float alphaLow, alphaCross, alphaHighCut, dryGain, wetGain, g, d, earlyGain, lateGain, width;
    std::size_t preDelay;
    // Distances back from the newest early sample, in samples.
    std::size_t leftTap[kTaps], rightTap[kTaps];
};

void ReverbDevice::processBlock(pelorin::AudioBuffer& buffer, pelorin::AudioEvents&)
{
    const ScopedNoDenormals noDenormals;
    const std::size_t channels = buffer.getNumChannels();
    if (channels == 0 || preDelayLine_.empty())
        return;
    buffer.setNotClear();
    const double sr = currentSampleRate;
    // Comes before the bank is filled, as the bank copies the targets, lengths and gains that this
    // sets.
    updateNetwork(false);
    const int character = std::clamp(params::choiceIndex(*character_), 0, 2);
    // Redesigned on a change alone, so a block with the same character is spared the trigonometry.
    if (character != designedCharacter_)
        designCharacter(character);

    // Left uninitialised, so a field added to Block has to be set below before run reads it.
    Block bank;
    const Mode& mode = kModes[std::clamp(params::choiceIndex(*mode_), 0, 6)];
    const double size = params::plainValue(*size_);
    bank.sr = sr;
    bank.bloom = mode.bloom;
    // One-pole smoothing coefficients of the form 1 − e^(−2π·f/sr). The default low cut of 120 Hz
    // at 48 kHz gives about 0.0156.
    bank.alphaLow = static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * params::plainValue(*lowCut_) / sr));
    bank.alphaCross = static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * kCrossoverHz / sr));
    bank.alphaHighCut = static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * params::plainValue(*damping_) / sr));
    // With a time constant of 80 ms, a delay covers about 63 % of the way to its target in that
    // time.
    bank.alphaGlide = 1.0 - std::exp(-1.0 / (kGlideSeconds * sr));
    bank.preDelay = static_cast<std::size_t>(std::clamp(static_cast<int>(params::plainValue(*preDelay_) * 0.001 * sr), 0,
                                                        static_cast<int>(preDelayLine_.size()) - 1));
    const double mix = params::plainValue(*mix_);
    // An equal-power crossfade: the squares of the two gains add up to 1, and at a mix of 0.5 both
    // are 0.707.
    bank.dryGain = static_cast<float>(std::cos(mix * std::numbers::pi / 2.0));
    bank.wetGain = static_cast<float>(std::sin(mix * std::numbers::pi / 2.0));
    const float diffusion = params::plainValue(*diffusion_);
    bank.g = 0.75f * diffusion;
    // Even at zero diffusion the lines' all-passes keep 40 % of the mode's coefficient, whereas
    // the input diffusers fall to 0 and act as plain delays. Hall at the default 0.75 gets 0.6 ·
    // 0.85 = 0.51.
    bank.d = mode.lineAllPass * (0.4f + 0.6f * diffusion);
    bank.earlyGain = 0.9f * mode.earlyLevel * params::plainValue(*early_);
    bank.lateGain = 2.0f * mode.lateLevel;
    // Half the modulation's span in samples, since the delay swings from 0 to twice this above its
    // base. At 48 kHz the default 0.35 gives 42 samples, and 21 in Clean.
    bank.depth = params::plainValue(*modDepth_) * 0.0025 * sr;
    if (character == kClean)
        bank.depth *= 0.5;
    double rate = params::plainValue(*modRate_) / sr;
    if (character == kVintage)
        rate *= 0.6;
    // Kept below the early buffer's length, so that no tap reaches back beyond the stored samples.
    // Hall at size 0.5 spreads over 63.4 ms, 3042 samples at 48 kHz, which puts the first left tap
    // 212 samples back.
    const double spread = std::min(static_cast<double>(earlyLength_) - 2.0,
                                   sizeFactor(size) * mode.earlySpreadMs * 0.001 * sr);
    for (int i = 0; i < kTaps; ++i) {
        bank.leftTap[i] = static_cast<std::size_t>(std::max(1, static_cast<int>(kLeftTap[i] * spread)));
        bank.rightTap[i] = static_cast<std::size_t>(std::max(1, static_cast<int>(kRightTap[i] * spread)));
    }
    // The modulation's sine (Classic: of 2π·phase) or cosine (the others: of π·phase) is turned by a fixed
    // angle per sample from exact values at the block's start.
    const double turn = character == kClassic ? 2.0 * std::numbers::pi : std::numbers::pi;
    bank.classic = character == kClassic;
    // A delay at rest stays where it is: its glide step would round to nothing on every sample.
    bank.glide = false;
    for (int j = 0; j < kLines; ++j) {
        Line& line = lines_[static_cast<std::size_t>(j)];
        bank.current[j] = line.current;
        bank.target[j] = line.target;
        // True as soon as one line would still move; run then applies the glide step to all of
        // them, which changes nothing for those at rest.
        bank.glide = bank.glide || line.current + (line.target - line.current) * bank.alphaGlide != line.current;
        bank.phase[j] = line.phase;
        bank.step[j] = line.rateMultiplier * rate;
        Rotor rotor;
        // Starting again from the stored phase keeps the rounding errors of the rotation from
        // building up beyond one block.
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
        bank.length[j] = static_cast<int>(line.buffer.size());
        bank.write[j] = static_cast<int>(line.write);
        bank.allPassIndex[j] = line.allPassIndex;
        bank.allPassLength[j] = line.allPassLength;
    }
    bank.width = params::plainValue(*width_);

    float* left = buffer.getWritePointer(0);
    float* right = channels >= 2 ? buffer.getWritePointer(1) : nullptr;
    const std::size_t samples = buffer.getNumSamples();
    if (simd::wideAllowed())
        runWide(bank, left, right, samples);
    else
        runNarrow(bank, left, right, samples);

    // Copies back just what run changes. Targets, gains and lengths belong to updateNetwork, and
    // the rotor is rebuilt from the phase.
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

// Produces the output in place, one sample at a time. The lines' state lives in the bank during
// the block, while the pre-delay, early line, low cut, diffusers, bloom stages and random
// generator are advanced directly in the members.
__attribute__((always_inline)) inline void ReverbDevice::run(Block& bank, float* left, float* right, std::size_t samples)
{
    const std::size_t preLength = preDelayLine_.size();
    const std::size_t earlyLength = earlyLength_;
    // Each tap's signed gain, left in lane 0 and right in lane 1, so that both sums go side by side (in
    // the same order as one alone).
    Floats tapGains[kTaps];
    for (int i = 0; i < kTaps; ++i)
        tapGains[i] = Floats{kTapGain[i] * kLeftTapSign[i], kTapGain[i] * kRightTapSign[i], 0.0f, 0.0f};
    Floats lineSigns[kLines];
    for (int j = 0; j < kLines; ++j)
        lineSigns[j] = Floats{kLeftSign[j], kRightSign[j], 0.0f, 0.0f};
    // Local copies, since the stores of float samples below could alias float fields of the bank
    // and force them to be read again.
    const std::size_t preDelay = bank.preDelay;
    const float earlyGain = bank.earlyGain;
    const double depth = bank.depth;
    const float d = bank.d;
    const float alphaCross = bank.alphaCross;
    const float alphaHighCut = bank.alphaHighCut;
    Floats outputs[kQuads];
    for (std::size_t n = 0; n < samples; ++n) {
        const float inL = left[n];
        const float inR = right != nullptr ? right[n] : inL;
        // The network is fed in mono; with a single channel the average is the input itself.
        const float x = (inL + inR) / 2.0f;
        preDelayLine_[preDelayWrite_] = x;
        // Read after the write, so a pre-delay of 0 gives the current sample. With a length of
        // 1000, a write position of 5 and a pre-delay of 20, it reads at 985.
        const std::size_t readAt = preDelayWrite_ >= preDelay ? preDelayWrite_ - preDelay : preDelayWrite_ + preLength - preDelay;
        const float delayed = preDelayLine_[readAt];
        if (++preDelayWrite_ == preLength)
            preDelayWrite_ = 0;

        lowCutState_ += (delayed - lowCutState_) * bank.alphaLow;
        // What the one-pole low-pass leaves over is the part above the low cut.
        const float h = delayed - lowCutState_;

        earlyLine_[earlyWrite_] = h;
        earlyLine_[earlyWrite_ + earlyLength] = h;
        Floats early{};
        if (earlyGain > 0.0f) {
            // The newest sample's copy in the second half. A tap is shorter than one length, so
            // counting back from here stays within the array, and slots below the second half
            // still hold samples from the previous round.
            const float* from = earlyLine_.data() + earlyWrite_ + earlyLength;
#pragma GCC unroll 12
            for (int i = 0; i < kTaps; ++i)
                early += tapGains[i] * Floats(_mm_unpacklo_ps(_mm_load_ss(from - bank.leftTap[i]), _mm_load_ss(from - bank.rightTap[i])));
        }
        const float earlyL = early[0];
        const float earlyR = early[1];
        if (++earlyWrite_ == earlyLength)
            earlyWrite_ = 0;

        float k = h;
        for (AllPass& diffuser : diffusers_)
            k = allPass(diffuser.buffer, diffuser.index, diffuser.buffer.size(), k, bank.g);
        if (bank.bloom) {
            // The bloom stage follows the size within the block.
            const double bloomSize = sizeFactor(params::plainValue(*size_));
            for (std::size_t i = 0; i < bloom_.size(); ++i) {
                AllPass& stage = bloom_[i];
                const int longest = static_cast<int>(stage.buffer.size()) - 1;
                const auto length = static_cast<std::size_t>(
                    std::clamp(static_cast<int>(bloomSize * kBloomSeconds[i] * bank.sr), 1, longest));
                // The size may have shrunk since the last sample, leaving the index beyond the
                // part now in use.
                if (stage.index >= length)
                    stage.index = 0;
                k = allPass(stage.buffer, stage.index, length, k, kBloomGain);
            }
        }

        // Four lines to a vector: each lane takes the same steps, in the same order, as one line alone.
        Words over{};
        for (int q = 0; q < kQuads; ++q) {
            const int at = 4 * q;
            Doubles current = load<Doubles>(bank.current + at);
            if (bank.glide) {
                current += (load<Doubles>(bank.target + at) - current) * bank.alphaGlide;
                store(bank.current + at, current);
            }
            const Doubles phase = load<Doubles>(bank.phase + at) + load<Doubles>(bank.step + at);
            store(bank.phase + at, phase);
            // Collects the comparison's lane masks over all the lines, so that the usual sample
            // without a finished cycle needs one test in place of sixteen.
            over |= phase >= 1.0;
            const Doubles cosine = load<Doubles>(bank.cosine + at);
            const Doubles sine = load<Doubles>(bank.sine + at);
            const Doubles stepCosine = load<Doubles>(bank.stepCosine + at);
            const Doubles stepSine = load<Doubles>(bank.stepSine + at);
            store(bank.cosine + at, cosine * stepCosine - sine * stepSine);
            store(bank.sine + at, sine * stepCosine + cosine * stepSine);
        }
        if ((over[0] | over[1] | over[2] | over[3]) != 0)
            for (int j = 0; j < kLines; ++j)
                if (bank.phase[j] >= 1.0) {
                    // The old end point becomes the new start, so the curve joins up without a
                    // jump. The lines are taken in ascending order because they share one random
                    // sequence. Classic draws its points too, although its sine does not use them.
                    bank.phase[j] -= 1.0;
                    bank.previous[j] = bank.next[j];
                    bank.next[j] = random();
                    // A whole cycle less is half a turn back for the half-speed rotor of the smooth shape.
                    if (!bank.classic) {
                        bank.cosine[j] = -bank.cosine[j];
                        bank.sine[j] = -bank.sine[j];
                    }
                }
        for (int q = 0; q < kQuads; ++q) {
            const int at = 4 * q;
            const Doubles current = load<Doubles>(bank.current + at);
            Doubles reach;
            if (bank.classic) {
                reach = (load<Doubles>(bank.sine + at) + 1.0) * depth + current;
            } else {
                const Floats previous = load<Floats>(bank.previous + at);
                const Floats rise = load<Floats>(bank.next + at) - previous;
                // The weight 0.5 − 0.5·cos(π·phase) rises from 0 to 1 over the cycle and is flat
                // at both ends, so the delay eases from one random point to the next.
                const Doubles modulation = __builtin_convertvector(previous, Doubles) +
                                           __builtin_convertvector(rise, Doubles) * (0.5 - 0.5 * load<Doubles>(bank.cosine + at));
                reach = (modulation + 1.0) * depth + current;
            }
            // Never more than one length behind: the reach stays inside the line.
            const Ints write = load<Ints>(bank.write + at);
            Doubles p = __builtin_convertvector(write, Doubles) - reach;
            const Doubles length = __builtin_convertvector(load<Ints>(bank.length + at), Doubles);
            // A write position of 2, a reach of 10.25 and a length of 1000 give −8.25, which
            // becomes 991.75: whole part 991, fraction 0.75, neighbours 990 to 993.
            p = p < 0.0 ? p + length : p;
            const Ints whole = __builtin_convertvector(p, Ints);
            const Floats t = __builtin_convertvector(p - __builtin_convertvector(whole, Doubles), Floats);

            // Four neighbouring samples of each of the four lines, turned into one register per neighbour.
            __m128 quad[4];
#pragma GCC unroll 4
            for (int m = 0; m < 4; ++m) {
                const int count = bank.length[at + m];
                const int i = whole[m];
                const float* line = bank.buffer[at + m];
                if (__builtin_expect(i >= 1 && i + 2 < count, 1)) {
                    // Away from the ends, as almost always: no index wraps.
                    quad[m] = _mm_loadu_ps(line + i - 1);
                } else {
                    quad[m] = _mm_setr_ps(line[i == 0 ? count - 1 : i - 1], line[i],
                                          line[i + 1 >= count ? i + 1 - count : i + 1],
                                          line[i + 2 >= count ? i + 2 - count : i + 2]);
                }
            }
            // Before this each register holds four neighbours of one line; afterwards each holds
            // the same neighbour of four lines, which is the layout the interpolation takes.
            _MM_TRANSPOSE4_PS(quad[0], quad[1], quad[2], quad[3]);
            const Floats q0 = quad[0], q1 = quad[1], q2 = quad[2], q3 = quad[3];
            Floats z = catmullRom(q0, q1, q2, q3, t);

            // The lines' all-passes.
            Ints index = load<Ints>(bank.allPassIndex + at);
            const Floats b = _mm_setr_ps(bank.allPass[at][index[0]], bank.allPass[at + 1][index[1]],
                                         bank.allPass[at + 2][index[2]], bank.allPass[at + 3][index[3]]);
            // The same structure as allPass with the coefficient's sign turned round. The old
            // samples are gathered and the new ones stored lane by lane, as each line has its own
            // buffer and index.
            const Floats v = z - d * b;
#pragma GCC unroll 4
            for (int m = 0; m < 4; ++m)
                bank.allPass[at + m][index[m]] = v[m];
            index += 1;
            // Compares with >= because the length can shrink between blocks and leave the index
            // already past it. Such an index still lies inside the buffer for its one read and
            // write.
            index = index >= load<Ints>(bank.allPassLength + at) ? 0 : index;
            store(bank.allPassIndex + at, index);
            z = b + d * v;

            Floats low = load<Floats>(bank.low + at);
            Floats highCut = load<Floats>(bank.highCut + at);
            low += (z - low) * alphaCross;
            highCut += (z - highCut) * alphaHighCut;
            store(bank.low + at, low);
            store(bank.highCut + at, highCut);
            // Splits the signal into three bands: below 220 Hz, from there to the high cut, and
            // above it. The bands add up to z, so equal gains would simply scale it; unequal ones
            // make each band decay at its own rate.
            outputs[q] = ((z - highCut) * load<Floats>(bank.highGain + at) + low * load<Floats>(bank.lowGain + at) +
                          (highCut - low) * load<Floats>(bank.midGain + at));
        }

        Floats late{};
#pragma GCC unroll 16
        for (int j = 0; j < kLines; ++j)
            late += lineSigns[j] * outputs[j / 4][j % 4];
        const float lateL = late[0];
        const float lateR = late[1];
        // Works in place, so the output sums above must be taken first.
        hadamard(outputs);
        for (int q = 0; q < kQuads; ++q) {
            const int at = 4 * q;
            // The factor 0.25 is 1/√16, which makes the transform preserve energy. The mixing
            // therefore neither adds to nor takes from the loop, and the decay rests on the band
            // gains.
            const Floats in = 0.25f * outputs[q] + 0.5f * load<Floats>(kInputSign + at) * k;
            Ints write = load<Ints>(bank.write + at);
#pragma GCC unroll 4
            for (int m = 0; m < 4; ++m)
                bank.buffer[at + m][write[m]] = in[m];
            write += 1;
            // Equality is enough here: a line's buffer length is fixed by prepareToPlay and the
            // position rises by one at a time.
            write = write == load<Ints>(bank.length + at) ? 0 : write;
            store(bank.write + at, write);
        }

        // Early reflections and late sum meet here and share one character filter per channel; the
        // dry signal bypasses it.
        const float wetL = characterFilter_[0].process(earlyGain * earlyL + 0.25f * bank.lateGain * lateL);
        const float wetR = characterFilter_[1].process(earlyGain * earlyR + 0.25f * bank.lateGain * lateR);
        const float mid = (wetL + wetR) / 2.0f;
        // Width 0 removes the difference, so both channels get the same wet signal; width 1 gives
        // back wetL and wetR unchanged.
        const float side = (wetL - wetR) / 2.0f * bank.width;
        left[n] = inL * bank.dryGain + (mid + side) * bank.wetGain;
        if (right != nullptr)
            right[n] = inR * bank.dryGain + (mid - side) * bank.wetGain;
    }
}

// The same steps compiled for processors with and without AVX2. Both round alike: the wide build leaves
// out FMA, so no product and sum are fused.
__attribute__((target("avx2"))) void ReverbDevice::runWide(Block& bank, float* left, float* right, std::size_t samples)
{
    run(bank, left, right, samples);
}

void ReverbDevice::runNarrow(Block& bank, float* left, float* right, std::size_t samples)
{
    run(bank, left, right, samples);
}

#pragma GCC diagnostic pop
} // namespace tambrel
