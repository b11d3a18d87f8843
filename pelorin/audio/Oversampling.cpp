/*
 * Doubles the sample rate of a multi-channel block once per stage and later halves it back,
 * through IIR or FIR half-band filters. Going up, each stage reads the previous stage's buffer and
 * writes its own; the caller works on the last buffer in place, and going down the chain is walked
 * in reverse to the caller's output. Filter state lives per channel and direction inside the
 * stages, so an up and a down call can alternate. Processing needs initProcessing first, which
 * sizes state and buffers and measures the round-trip delay with a sine.
 */
#include "pelorin/audio/Oversampling.h"

#include "pelorin/audio/FirDesign.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <numbers>

namespace pelorin::dsp {

namespace {

// --- IIR stage design -------------------------------------------------------------------------------------

// The first stage carries the sharpest filter: it alone guards the band next to the base rate's Nyquist.
constexpr int kIirFirstStageCoefficients[2] = {8, 12}; // [highQuality]
// The constructor deals the coefficients out alternately to two paths: 8 or 12 give 4 or 6
// sections per path, 4 or 6 give 2 or 3. An odd number would make the paths unequal, which the
// kernels don't support.
constexpr int kIirLaterStageCoefficients[2] = {4, 6};
constexpr double kIirFirstStageAngle[2] = {0.225 * std::numbers::pi, 0.24 * std::numbers::pi};
constexpr double kIirLaterStageAngle = 0.2 * std::numbers::pi;
// The terms shrink with q to the power of about j², so the series end early: at the widest angle q
// is about 0.093, and some ten terms reach this limit, far below the two term limits.
constexpr double kSeriesNegligibleTerm = 1e-100;
constexpr int kNumeratorMaxTerms = 100;
constexpr int kDenominatorMaxTerms = 99;

// --- FIR stage design -------------------------------------------------------------------------------------

constexpr std::size_t kFirFirstStageLength[2] = {63, 127};
// Each length is one less than a multiple of four, so the centre index is odd (63 gives 31, 23
// gives 11) and the centre tap stays out of the even taps that FirStage collects.
constexpr std::size_t kFirLaterStageLength[2] = {23, 31};
constexpr double kFirAttenuationDb[2] = {80.0, 100.0};
constexpr std::size_t kDotWidth = 8; // the dot product's partial sums: two vectors of four

// --- Latency measurement ----------------------------------------------------------------------------------

constexpr std::size_t kProbeLength = 8192;
constexpr double kProbePeriod = 512.0; // slow enough for every stage to pass it, fast enough to show phase
constexpr std::size_t kProbeSettled = 4096; // eight whole periods after the filters have filled

// All-pass sections with the state (x1, y1): out = (in − y1) · a + x1. N is fixed per kernel, so the
// state lives in registers across a whole block. V is a float for one path of one channel, or four lanes:
// path A of two channels, then path B of the same two. Each lane does exactly the scalar arithmetic, so
// pairing channels changes no sample.
using Lanes = float __attribute__((vector_size(16)));

template <typename V, int N>
struct Sections {
    // One for float, four for Lanes.
    static constexpr int kLanes = sizeof(V) / sizeof(float);

    V a[N];
    V x1[N];
    V y1[N];

    // Whole vectors at a time: writing single lanes of an unset vector confuses the compiler's checks.
    static V gather(const float (&values)[kLanes])
    {
        V v;
        std::memcpy(&v, values, sizeof v);
        return v;
    }
    static void scatter(const V& v, float (&values)[kLanes]) { std::memcpy(values, &v, sizeof v); }

    // Turns the per-path arrays around, so that element s holds section s of every lane. Each
    // coefficient and state vector must have at least N entries; the same coefficient vector may
    // serve several lanes.
    void load(const std::vector<float>* const (&coefficients)[kLanes], IirStage::PathState* const (&states)[kLanes])
    {
        for (int s = 0; s < N; ++s) {
            const auto i = static_cast<std::size_t>(s);
            float coefficient[kLanes], x[kLanes], y[kLanes];
            for (int l = 0; l < kLanes; ++l) {
                coefficient[l] = (*coefficients[l])[i];
                x[l] = states[l]->x1[i];
                y[l] = states[l]->y1[i];
            }
            a[s] = gather(coefficient);
            x1[s] = gather(x);
            y1[s] = gather(y);
        }
    }
    // Writes the registers back for the next block. Without it every block would start from stale
    // history and the block size would become audible.
    void store(IirStage::PathState* const (&states)[kLanes]) const
    {
        for (int s = 0; s < N; ++s) {
            const auto i = static_cast<std::size_t>(s);
            float x[kLanes], y[kLanes];
            scatter(x1[s], x);
            scatter(y1[s], y);
            for (int l = 0; l < kLanes; ++l) {
                states[l]->x1[i] = x[l];
                states[l]->y1[i] = y[l];
            }
        }
    }
    // Sends one sample through all sections in series. With a = 0.5 and zero state, the inputs 1,
    // 0, 0 give 0.5, then (0 − 0.5) · 0.5 + 1 = 0.75, then (0 − 0.75) · 0.5 + 0 = −0.375.
    V run(V v)
    {
        for (int s = 0; s < N; ++s) {
            // Needs the previous input and output, so both are overwritten only after it; the
            // result is then the next section's input.
            const V out = (v - y1[s]) * a[s] + x1[s];
            x1[s] = v;
            y1[s] = out;
            v = out;
        }
        return v;
    }
};

// Up: output 2t = path A (input t), output 2t + 1 = path B (input t).
// Down: output t = 0.5 · (path A (input 2t + 1) + path B (input 2t)).
template <bool Up, int N>
void iirChannel(const std::vector<float>& coefficientsA, const std::vector<float>& coefficientsB,
                IirStage::PathState& stateA, IirStage::PathState& stateB, const float* input, float* output,
                std::size_t count)
{
    // Works on local copies of both paths' state, loaded once and stored once per block.
    Sections<float, N> a, b;
    a.load({&coefficientsA}, {&stateA});
    b.load({&coefficientsB}, {&stateB});
    for (std::size_t t = 0; t < count; ++t) {
        if constexpr (Up) {
            output[2 * t] = a.run(input[t]);
            output[2 * t + 1] = b.run(input[t]);
        } else {
            // Path A takes the later sample of the pair and path B the earlier one, which supplies
            // the one-sample offset between the paths that the half-band sum relies on. Swapping
            // them would break the filter's cancellation in the upper band.
            const float fromA = a.run(input[2 * t + 1]);
            const float fromB = b.run(input[2 * t]);
            // Each path passes a constant signal with gain 1, so their sum is halved to keep the
            // level. Going up needs no factor, because each output sample comes from one path
            // alone.
            output[t] = 0.5f * (fromA + fromB);
        }
    }
    a.store({&stateA});
    b.store({&stateB});
}

// The two-channel form of iirChannel. The lanes are A left, A right, B left, B right, and the
// coefficients, the states and the samples must all follow that order.
template <bool Up, int N>
void iirPair(const std::vector<float>& coefficientsA, const std::vector<float>& coefficientsB,
             IirStage::PathState* const (&states)[4], const float* left, const float* right, float* outLeft,
             float* outRight, std::size_t count)
{
    Sections<Lanes, N> paths;
    paths.load({&coefficientsA, &coefficientsA, &coefficientsB, &coefficientsB}, states);
    for (std::size_t t = 0; t < count; ++t) {
        if constexpr (Up) {
            // Both paths filter the same input sample, so the left and right values appear twice.
            const Lanes out = paths.run(Lanes{left[t], right[t], left[t], right[t]});
            outLeft[2 * t] = out[0];
            outRight[2 * t] = out[1];
            outLeft[2 * t + 1] = out[2];
            outRight[2 * t + 1] = out[3];
        } else {
            const Lanes out = paths.run(Lanes{left[2 * t + 1], right[2 * t + 1], left[2 * t], right[2 * t]});
            // Adds path A and path B of the same channel, which lie two lanes apart.
            outLeft[t] = 0.5f * (out[0] + out[2]);
            outRight[t] = 0.5f * (out[1] + out[3]);
        }
    }
    paths.store(states);
}

// Every design has equally long paths of 2, 3, 4 or 6 sections.
template <typename Kernel>
void dispatchSections(std::size_t sections, Kernel&& kernel)
{
    // Turns the run-time section count into a compile-time constant, so that each kernel's loops
    // have a fixed length. A design with another path length needs its own case here, as the
    // kernel runs only from these cases.
    switch (sections) {
    case 2:
        kernel(std::integral_constant<int, 2>{});
        break;
    case 3:
        kernel(std::integral_constant<int, 3>{});
        break;
    case 4:
        kernel(std::integral_constant<int, 4>{});
        break;
    case 6:
        kernel(std::integral_constant<int, 6>{});
        break;
    default:
        assert(false && "no kernel for this number of sections");
    }
}

// Sets the size as well as the zeros, so it serves both the first preparation and later resets; at
// an unchanged size the vectors keep their storage.
void resetPath(IirStage::PathState& state, std::size_t sections)
{
    state.x1.assign(sections, 0.0f);
    state.y1.assign(sections, 0.0f);
}

// Copying through memcpy accepts any float address. The history window starts at a different
// sample on each push, so its address is often not a multiple of 16 bytes.
Lanes loadLanes(const float* values)
{
    Lanes v;
    std::memcpy(&v, values, sizeof v);
    return v;
}

// Eight partial sums in two vectors, added up in order at the end.
float dot(const float* samples, const float* taps, std::size_t count)
{
    Lanes low{};
    Lanes high{};
    // The count must be a multiple of kDotWidth, as every round reads eight samples and eight
    // taps; FirStage pads its taps for this.
    for (std::size_t i = 0; i < count; i += kDotWidth) {
        low += loadLanes(samples + i) * loadLanes(taps + i);
        high += loadLanes(samples + i + 4) * loadLanes(taps + i + 4);
    }
    float partial[kDotWidth];
    std::memcpy(partial, &low, sizeof low);
    std::memcpy(partial + 4, &high, sizeof high);
    float sum = 0.0f;
    for (const float p : partial)
        sum += p;
    return sum;
}

// Writes v at the position and at position + K, then advances: the newest K samples are then at
// [position, position + K), oldest first.
const float* pushHistory(FirStage::History& history, std::size_t length, float v)
{
    // With length 4 and position 2, v goes to slots 2 and 6, the position becomes 3, and the
    // window is slots 3 to 6 with v last. The second copy is what spares the window a wrap.
    history.samples[history.position] = v;
    history.samples[history.position + length] = v;
    history.position = history.position + 1 == length ? 0 : history.position + 1;
    return history.samples.data() + history.position;
}

// Writes, advances, then reads the oldest slot, so a ring of n slots returns the value from n − 1
// calls ago; a ring of one slot returns v itself.
float pushDelay(FirStage::Delay& delay, float v)
{
    delay.samples[delay.position] = v;
    delay.position = delay.position + 1 == delay.samples.size() ? 0 : delay.position + 1;
    return delay.samples[delay.position];
}

void resetHistory(FirStage::History& history, std::size_t size)
{
    history.samples.assign(size, 0.0f);
    history.position = 0;
}

void resetDelay(FirStage::Delay& delay, std::size_t size)
{
    delay.samples.assign(size, 0.0f);
    delay.position = 0;
}

} // namespace

// -----------------------------------------------------------------------------------------------------------
// Stage

void Oversampling::Stage::processUpChannels(const float* const* inputs, float* const* outputs,
                                            std::size_t numChannels, std::size_t count)
{
    for (std::size_t ch = 0; ch < numChannels; ++ch)
        processUp(ch, inputs[ch], outputs[ch], count);
}

void Oversampling::Stage::processDownChannels(const float* const* inputs, float* const* outputs,
                                              std::size_t numChannels, std::size_t count)
{
    for (std::size_t ch = 0; ch < numChannels; ++ch)
        processDown(ch, inputs[ch], outputs[ch], count);
}

// -----------------------------------------------------------------------------------------------------------
// IirStage

IirStage::IirStage(int stageIndex, bool highQuality)
{
    const bool first = stageIndex == 0;
    const int n = first ? kIirFirstStageCoefficients[highQuality] : kIirLaterStageCoefficients[highQuality];
    const double angle = first ? kIirFirstStageAngle[highQuality] : kIirLaterStageAngle;
    const std::vector<float> coefficients = design(n, angle);
    // Even-numbered coefficients go to path A and odd-numbered ones to path B. The design yields
    // them in rising order, so each path gets every other one of the sequence.
    for (std::size_t i = 0; i < coefficients.size(); ++i)
        (i % 2 == 0 ? pathA_ : pathB_).push_back(coefficients[i]);
}

// Computes an elliptic half-band design in closed form: the angle gives the modulus k, k gives the
// nome q, and two quickly converging theta series in q give one all-pass coefficient per section.
std::vector<float> IirStage::design(int numCoefficients, double angle)
{
    const double order = 2.0 * numCoefficients + 1.0;
    const double t = std::tan(angle);
    const double k = t * t;
    // The angle must stay below π/4: there k reaches 1, and beyond it the base of this power is
    // negative and the result is not a number.
    const double g = std::pow(1.0 - k * k, 0.25);
    const double e = 0.5 * (1.0 - g) / (1.0 + g);
    const double e4 = e * e * e * e;
    // The usual power series for the nome, e + 2e⁵ + 15e⁹ + 150e¹³, in nested form.
    const double q = e * (1.0 + e4 * (2.0 + e4 * (15.0 + 150.0 * e4)));

    std::vector<float> coefficients;
    coefficients.reserve(static_cast<std::size_t>(std::max(numCoefficients, 0)));
    for (int i = 0; i < numCoefficients; ++i) {
        const double m = i + 1.0;
        double num = 0.0;
        for (int j = 0; j < kNumeratorMaxTerms; ++j) {
            const double term = ((j % 2 == 0) ? 1.0 : -1.0) * std::pow(q, j * (j + 1.0))
                                * std::sin((2.0 * j + 1.0) * m * std::numbers::pi / order);
            num += term;
            if (std::fabs(term) <= kSeriesNegligibleTerm)
                break;
        }
        // Starts at one half because a common factor of 2 is cancelled from both series.
        double den = 0.5;
        for (int j = 1; j <= kDenominatorMaxTerms; ++j) {
            const double term = ((j % 2 == 0) ? 1.0 : -1.0) * std::pow(q, double(j) * j)
                                * std::cos(2.0 * j * m * std::numbers::pi / order);
            den += term;
            if (std::fabs(term) <= kSeriesNegligibleTerm)
                break;
        }
        const double w = num * std::pow(q, 0.25) / den;
        const double w2 = w * w;
        // Since m stays below half the order, w² stays below k and the root is real. x then lies
        // between 0 and 1, and so does the coefficient, which keeps each section stable.
        const double x = std::sqrt((1.0 - w2 / k) * (1.0 - w2 * k)) / (1.0 + w2);
        coefficients.push_back(static_cast<float>((1.0 - x) / (1.0 + x)));
    }
    return coefficients;
}

void IirStage::prepare(std::size_t numChannels)
{
    channels_.resize(numChannels);
    reset();
}

void IirStage::reset()
{
    // Up and down have separate state because they filter different signals in turn; sharing it
    // would mix the two histories.
    for (ChannelState& state : channels_) {
        resetPath(state.upA, pathA_.size());
        resetPath(state.upB, pathB_.size());
        resetPath(state.downA, pathA_.size());
        resetPath(state.downB, pathB_.size());
    }
}

template <bool Up>
void IirStage::runChannel(std::size_t channel, const float* input, float* output, std::size_t count)
{
    ChannelState& state = channels_[channel];
    PathState& a = Up ? state.upA : state.downA;
    PathState& b = Up ? state.upB : state.downB;
    // Path A's size picks the kernel for both paths, which holds only while they are equally long.
    dispatchSections(pathA_.size(), [&](auto sections) {
        iirChannel<Up, decltype(sections)::value>(pathA_, pathB_, a, b, input, output, count);
    });
}

template <bool Up>
void IirStage::runChannels(const float* const* inputs, float* const* outputs, std::size_t numChannels,
                           std::size_t count)
{
    std::size_t ch = 0;
    // Written as ch + 1 < numChannels so that zero channels don't wrap the unsigned count. Five
    // channels run as pairs 0/1 and 2/3, and channel 4 goes through runChannel below.
    for (; ch + 1 < numChannels; ch += 2) {
        ChannelState& left = channels_[ch];
        ChannelState& right = channels_[ch + 1];
        // Same lane order as the coefficients in iirPair: path A of both channels, then path B of
        // both.
        PathState* const states[4] = {Up ? &left.upA : &left.downA, Up ? &right.upA : &right.downA,
                                      Up ? &left.upB : &left.downB, Up ? &right.upB : &right.downB};
        dispatchSections(pathA_.size(), [&](auto sections) {
            iirPair<Up, decltype(sections)::value>(pathA_, pathB_, states, inputs[ch], inputs[ch + 1], outputs[ch],
                                                   outputs[ch + 1], count);
        });
    }
    if (ch < numChannels)
        runChannel<Up>(ch, inputs[ch], outputs[ch], count);
}

void IirStage::processUp(std::size_t channel, const float* input, float* output, std::size_t count)
{
    runChannel<true>(channel, input, output, count);
}

void IirStage::processDown(std::size_t channel, const float* input, float* output, std::size_t count)
{
    runChannel<false>(channel, input, output, count);
}

void IirStage::processUpChannels(const float* const* inputs, float* const* outputs, std::size_t numChannels,
                                 std::size_t count)
{
    runChannels<true>(inputs, outputs, numChannels, count);
}

void IirStage::processDownChannels(const float* const* inputs, float* const* outputs, std::size_t numChannels,
                                   std::size_t count)
{
    runChannels<false>(inputs, outputs, numChannels, count);
}

// The mean low-frequency delay of the two paths, in samples at the high rate. A section delays by
// (1 − a) / (1 + a) of its own steps, each two high-rate samples long, so a = 0.5 adds about 0.67.
// The extra 1 is path B's later output slot. Oversampling reports its measured value instead.
double IirStage::getLatencyInSamples() const
{
    double sum = 0.0;
    for (const auto* path : {&pathA_, &pathB_})
        for (const float a : *path)
            sum += 2.0 * (1.0 - a) / (1.0 + a);
    return (sum + 1.0) * 0.25 * 2.0;
}

// -----------------------------------------------------------------------------------------------------------
// FirStage

FirStage::FirStage(int stageIndex, bool highQuality)
{
    const std::size_t length = stageIndex == 0 ? kFirFirstStageLength[highQuality] : kFirLaterStageLength[highQuality];
    const std::vector<float> h = designHalfbandFir(length, kFirAttenuationDb[highQuality]);
    centre_ = h.size() / 2;
    // Besides the centre tap, the odd taps of a half-band filter are zero, so the even ones and a
    // delay are the whole filter.
    for (std::size_t i = 0; i < h.size(); i += 2)
        polyphase_.push_back(h[i]);
    // Rounds up to whole dot-product rounds: 12 taps become 16, while 16, 32 and 64 stay as they
    // are.
    const std::size_t padded = (polyphase_.size() + kDotWidth - 1) / kDotWidth * kDotWidth;
    // The history window runs from oldest to newest, so the taps are reversed to match. The zeros
    // must follow them, so that the slots read past the window count for nothing.
    reversed_.assign(polyphase_.rbegin(), polyphase_.rend());
    reversed_.resize(padded, 0.0f);
}

void FirStage::prepare(std::size_t numChannels)
{
    channels_.resize(numChannels);
    reset();
}

void FirStage::reset()
{
    // The padded taps are zero; the history has as many extra slots, so that their reads stay inside it.
    const std::size_t historySize = 2 * polyphase_.size() + (reversed_.size() - polyphase_.size());
    for (ChannelState& state : channels_) {
        // With 12 taps padded to 16 this is 28 slots; the last window starts at slot 11 and reads
        // up to slot 26.
        resetHistory(state.upHistory, historySize);
        resetHistory(state.downHistory, historySize);
        // A ring delays by one less than its size. For a centre of 31, the up ring has 16 slots
        // and delays 15 inputs, which with the odd output slot makes 2 · 15 + 1 = 31 high-rate
        // samples. The down ring has 17 slots and delays 16 odd samples, and 2 · 16 − 1 is 31
        // again.
        resetDelay(state.upDelay, (centre_ - 1) / 2 + 1);
        resetDelay(state.downDelay, (centre_ + 1) / 2 + 1);
    }
}

void FirStage::processUp(std::size_t channel, const float* input, float* output, std::size_t count)
{
    ChannelState& state = channels_[channel];
    const std::size_t k = polyphase_.size();
    for (std::size_t t = 0; t < count; ++t) {
        const float v = input[t];
        const float* newest = pushHistory(state.upHistory, k, v);
        // The factor 2 makes up for the level lost by spreading one input over two output samples.
        // It also turns the centre tap of one half into 1, so the odd outputs are plain delayed
        // inputs.
        output[2 * t] = 2.0f * dot(newest, reversed_.data(), reversed_.size());
        output[2 * t + 1] = pushDelay(state.upDelay, v);
    }
}

void FirStage::processDown(std::size_t channel, const float* input, float* output, std::size_t count)
{
    ChannelState& state = channels_[channel];
    const std::size_t k = polyphase_.size();
    for (std::size_t t = 0; t < count; ++t) {
        // Only the outputs that are kept get computed: the even inputs meet the even taps, the odd
        // inputs meet the centre tap.
        const float* newest = pushHistory(state.downHistory, k, input[2 * t]);
        const float centre = pushDelay(state.downDelay, input[2 * t + 1]);
        output[t] = dot(newest, reversed_.data(), reversed_.size()) + 0.5f * centre;
    }
}

// -----------------------------------------------------------------------------------------------------------
// Oversampling

Oversampling::Oversampling(std::size_t numChannels, int numStages, bool useFir, bool highQuality)
    : numChannels_(numChannels), sources_(numChannels), destinations_(numChannels)
{
    for (int i = 0; i < numStages; ++i) {
        if (useFir)
            stages_.push_back(std::make_unique<FirStage>(i, highQuality));
        else
            stages_.push_back(std::make_unique<IirStage>(i, highQuality));
    }
}

Oversampling::~Oversampling() = default;

// Must run before any processing, and again when a larger block is needed. It prepares the stages
// before measuring, because the measurement runs through them.
void Oversampling::initProcessing(std::size_t maximumBlock)
{
    assert(maximumBlock >= 1);
    maximumBlock = std::max<std::size_t>(maximumBlock, 1);
    for (const auto& stage : stages_)
        stage->prepare(numChannels_);
    // Devices are reset on the audio thread: the same maximum keeps the buffers instead of reallocating.
    if (maximumBlock != maximumBlock_ || buffers_.size() != stages_.size()) {
        buffers_.clear();
        buffers_.resize(stages_.size());
        // Stage i writes 2^(i + 1) samples per input sample: a maximum of 512 gives buffers of
        // 1024, 2048 and so on.
        for (std::size_t i = 0; i < stages_.size(); ++i)
            buffers_[i].setSize(numChannels_, maximumBlock << (i + 1));
        // Has to be set before measureLatency, which takes its block size from it.
        maximumBlock_ = maximumBlock;
    }
    reset();
    // Every stage runs sample by sample, so the latency depends on the designs alone, never on the block
    // size: once measured, it holds for every later maximum.
    if (!stages_.empty() && !latencyMeasured_) {
        latency_ = measureLatency();
        latencyMeasured_ = true;
    }
}

void Oversampling::reset()
{
    for (const auto& stage : stages_)
        stage->reset();
    for (AudioBuffer& buffer : buffers_)
        buffer.clear();
}

// Without stages it returns an empty block rather than the input, and processSamplesDown leaves
// its output untouched.
AudioBlock Oversampling::processSamplesUp(const AudioBlock& input)
{
    if (stages_.empty())
        return {};
    const std::size_t n = input.numSamples;
    // Longer blocks would run past the stage buffers; callers split them.
    assert(n <= maximumBlock_);
    const std::size_t channels = std::min(numChannels_, input.numChannels);
    for (std::size_t i = 0; i < stages_.size(); ++i) {
        for (std::size_t ch = 0; ch < channels; ++ch)
            sources_[ch] = i == 0 ? input.getChannel(ch) : buffers_[i - 1].getReadPointer(ch);
        // The count is the stage's input length: 256 samples and two stages make 256 to 512, then
        // 512 to 1024.
        stages_[i]->processUpChannels(sources_.data(), buffers_[i].getArrayOfWritePointers(), channels, n << i);
    }
    AudioBuffer& last = buffers_.back();
    return AudioBlock{last.getArrayOfWritePointers(), last.getNumChannels(), n << stages_.size(), 0, 0};
}

// Reads whatever the caller left in the last stage's buffer. The lower stages' buffers serve as
// scratch here, so their upsampled contents are overwritten.
void Oversampling::processSamplesDown(const AudioBlock& output)
{
    if (stages_.empty())
        return;
    const std::size_t n = output.numSamples;
    assert(n <= maximumBlock_);
    const std::size_t channels = std::min(numChannels_, output.numChannels);
    // Tests before decrementing, so the unsigned index ends after stage 0 without wrapping.
    for (std::size_t i = stages_.size(); i-- > 0;) {
        for (std::size_t ch = 0; ch < channels; ++ch)
            destinations_[ch] = i == 0 ? output.getChannel(ch) : buffers_[i - 1].getWritePointer(ch);
        // Here n << i is the stage's output length; it reads twice as many samples.
        stages_[i]->processDownChannels(buffers_[i].getArrayOfReadPointers(), destinations_.data(), channels, n << i);
    }
}

// Sends a sine through a full round trip and finds its phase shift by correlating channel 0 with a
// cosine and a sine.
float Oversampling::measureLatency()
{
    const std::size_t block = maximumBlock_;
    AudioBuffer input;
    AudioBuffer output;
    input.setSize(numChannels_, block);
    output.setSize(numChannels_, block);
    const double omega = 2.0 * std::numbers::pi / kProbePeriod;
    double re = 0.0;
    double im = 0.0;
    for (std::size_t start = 0; start < kProbeLength; start += block) {
        // The last round may be short: blocks of 1000 end with one of 192. The sine runs on from
        // start + j, so its phase has no jump between blocks.
        const std::size_t count = std::min(block, kProbeLength - start);
        for (std::size_t ch = 0; ch < numChannels_; ++ch) {
            float* samples = input.getWritePointer(ch);
            for (std::size_t j = 0; j < count; ++j)
                samples[j] = static_cast<float>(std::sin(omega * static_cast<double>(start + j)));
        }
        processSamplesUp(AudioBlock{input.getArrayOfWritePointers(), numChannels_, count, 0, 0});
        processSamplesDown(AudioBlock{output.getArrayOfWritePointers(), numChannels_, count, 0, 0});
        if (numChannels_ == 0)
            continue;
        const float* y = output.getReadPointer(0);
        for (std::size_t j = 0; j < count; ++j) {
            const std::size_t t = start + j;
            if (t < kProbeSettled)
                continue;
            // The sums cover samples 4096 to 8191, again eight whole periods, so the products'
            // oscillating parts cancel and only the phase remains.
            re += y[j] * std::cos(omega * static_cast<double>(t));
            im += y[j] * std::sin(omega * static_cast<double>(t));
        }
    }
    // Clears the probe's tail from filters and buffers, so that it can't leak into the first real
    // block.
    reset();
    // A delay of d gives re ∝ −sin(ωd) and im ∝ cos(ωd), hence the sign. For d = 64 the angle is
    // π/4, and dividing by ω gives 64 again. The result is unambiguous only below half a period,
    // 256 samples.
    return static_cast<float>(std::atan2(-re, im) / omega);
}

} // namespace pelorin::dsp
