/*
 * Spectral noise reduction: the input passes hum notches, is gathered into overlapping windowed
 * frames, and each frequency bin is turned down by how far its power falls towards a noise
 * reference. processBlock works sample by sample, playing queues that processFrame refilled at the
 * end of the previous hop, so output trails input by one whole frame. The reference is either an
 * estimate tracked while running or a learned profile, which is kept at the Studio frame's
 * resolution, converted for the Live one, and saved as text. configure must run before any frame
 * is processed, since it sizes the frames and clears the state that successive frames build on.
 * Learn and forget requests arrive as atomic flags that are consumed at the start of a block.
 */
#include "tambrel/DenoiserDevice.h"

#include "tambrel/Params.h"

#include "pelorin/core/NumberText.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

#include <emmintrin.h>

namespace tambrel {

namespace {

// A character's position is its six-bit value, so the order is part of the saved format. The dot
// stands for 0 as well as ending the length prefix, which is why the decoder splits at the first
// dot.
constexpr char kAlphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
// Checked after each digit, this bound also keeps the parsed size far from overflowing 64 bits,
// however many digits the text has.
constexpr std::uint64_t kLargestBinaryText = 1073741824;
constexpr float kLowestBandHz = 40.0f;
constexpr float kLogBandSpan = 6.214608f; // ln(20 kHz / 40 Hz)
constexpr float kDisplayFloorDb = -120.0f;
constexpr int kMeterFrames = 8;
// The running estimate follows the minima of the smoothed power and so sits below the noise's
// average; this lifts it. A learned profile is already an average and is used without it.
constexpr float kNoiseReferenceScale = 2.5f;
constexpr float kHumBandwidthHz = 3.0f;
// Smoothing is at most 1, so the kernel reaches at most round(3·1) + 1 bins either side.
constexpr int kMaxKernelHalfWidth = 4;

// Both configurations hop by a quarter of their size. The window's overlap sum, the factor in
// overlapAdd and the one-frame latency all depend on that ratio.
struct FrameConfiguration {
    std::size_t size;
    std::size_t hop;
};
constexpr FrameConfiguration kStudio{2048, 512};
constexpr FrameConfiguration kLive{256, 64};

// log10(x) for the meters, within 1e-11 of the library's for positive finite x and much cheaper
// (each frame shows three levels in each of 96 bands): log2 from the exponent and an atanh series on the
// mantissa held to [sqrt(1/2), sqrt(2)).
double meterLog10(double x)
{
    // The sign bit would end up in the exponent and zero has no usable mantissa, so callers add a
    // small positive term first. Worked example: 1.5 lies above sqrt(2), so high is 1, the
    // exponent becomes 1 and m becomes 0.75, giving log2 as 1 + log2(0.75).
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const int high = (bits & 0xFFFFFFFFFFFFFull) > 0x6A09E667F3BCDull ? 1 : 0; // the mantissa above sqrt(2)
    const auto exponent = static_cast<double>(static_cast<int>(bits >> 52) - 1023 + high);
    bits = (bits & 0xFFFFFFFFFFFFFull) | (static_cast<std::uint64_t>(1023 - high) << 52);
    double m;
    std::memcpy(&m, &bits, sizeof m);
    const double t = (m - 1.0) / (m + 1.0), t2 = t * t;
    const double series = 1.0 + t2 * (1.0 / 3 + t2 * (1.0 / 5 + t2 * (1.0 / 7 + t2 * (1.0 / 9 + t2 * (1.0 / 11)))));
    constexpr double kLog10Of2 = 0.30102999566398120, kLog10OfE = 0.43429448190325182;
    return exponent * kLog10Of2 + 2.0 * t * series * kLog10OfE;
}

// The arrays never overlap; saying so lets the compiler run these loops four samples at a time.
void windowInto(float* __restrict out, const float* __restrict in, const float* __restrict window, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = in[i] * window[i];
}

// The squared windows of four overlapping frames sum to 2, which the 0.5 undoes.
void overlapAdd(float* __restrict sum, const float* __restrict frame, const float* __restrict window, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        sum[i] += frame[i] * window[i] * 0.5f;
}

int alphabetIndex(char c)
{
    // Stopping at 64 leaves out the literal's terminating zero, so a null character is reported as
    // not found.
    for (int i = 0; i < 64; ++i)
        if (kAlphabet[i] == c)
            return i;
    return -1;
}

bool isBlank(char c)
{
    // Without the cast, bytes above 127 would be negative where char is signed and would count as
    // blanks.
    return static_cast<unsigned char>(c) <= 32;
}

} // namespace

// Writes the byte count in decimal, a dot, then six bits a character, lowest bit of the first byte
// first. The single byte 0x41 gives "1.AA": its low six bits are 1, and the two that remain, 01,
// are 1 again.
std::string encodeBinaryText(std::span<const std::uint8_t> data)
{
    std::string text = std::to_string(data.size()) + ".";
    const std::size_t bits = data.size() * 8;
    for (std::size_t bit = 0; bit < bits; bit += 6) {
        int value = 0;
        // The second condition pads the last character with zero bits when the data does not end
        // on a multiple of six.
        for (int i = 0; i < 6 && bit + static_cast<std::size_t>(i) < bits; ++i) {
            const std::size_t b = bit + static_cast<std::size_t>(i);
            value |= ((data[b / 8] >> (b % 8)) & 1) << i;
        }
        text += kAlphabet[value];
    }
    return text;
}

// Reverses encodeBinaryText into a destination whose size must equal the one in the text. On any
// refusal it returns false with the destination untouched.
bool decodeBinaryText(std::string_view text, std::span<std::uint8_t> destination)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    // A dot in first place means there is no length to read, so it is refused like a missing one.
    const std::size_t stop = text.find('.');
    if (stop == std::string_view::npos || stop == 0)
        return false;
    std::uint64_t size = 0;
    for (std::size_t i = 0; i < stop; ++i) {
        if (!pelorin::isAsciiDigit(text[i]))
            return false;
        size = size * 10 + static_cast<std::uint64_t>(text[i] - '0');
        if (size > kLargestBinaryText)
            return false;
    }
    // The caller knows the only size it can use: anything else is refused before a byte is decoded.
    if (size != destination.size())
        return false;

    // Decoded aside, so that a bad character further on leaves the destination as it was.
    std::vector<std::uint8_t> decoded;
    // A profile fits in this stack buffer and needs no allocation; only larger destinations use
    // the vector. Either way the storage starts at zero, because the loop below only sets bits.
    std::array<std::uint8_t, DenoiserDevice::kProfileBytes> local{};
    std::span<std::uint8_t> out;
    if (destination.size() <= local.size()) {
        out = std::span<std::uint8_t>(local.data(), destination.size());
    } else {
        decoded.assign(destination.size(), 0);
        out = decoded;
    }
    const std::uint64_t bits = size * 8;
    std::uint64_t bit = 0;
    for (const char c : text.substr(stop + 1)) {
        const int value = alphabetIndex(c);
        if (value < 0) {
            // Blanks between characters carry no bits, so wrapped or indented text still decodes.
            if (isBlank(c))
                continue;
            return false;
        }
        // Bits past the declared size are dropped, which disposes of the padding in the last
        // character.
        for (int i = 0; i < 6; ++i, ++bit)
            if (bit < bits && ((value >> i) & 1) != 0)
                out[static_cast<std::size_t>(bit / 8)] |= static_cast<std::uint8_t>(1u << (bit % 8));
    }
    std::copy(out.begin(), out.end(), destination.begin());
    return true;
}

DenoiserDevice::DenoiserDevice()
{
    reduction_ = add(params::makeFloat("reduction", "Reduction", {0.0f, 40.0f}, 15.0f, params::dbText));
    threshold_ = add(params::makeFloat("threshold", "Threshold", {-10.0f, 10.0f}, 0.0f, params::dbText));
    smoothing_ = add(params::makeFloat("smoothing", "Smoothing", {0.0f, 1.0f}, 0.5f, params::percentText));
    mode_ = add(params::makeChoice("mode", "Noise", {"Adaptive", "Learned"}, 0));
    hum_ = add(params::makeChoice("hum", "Hum", {"Off", "50 Hz", "60 Hz"}, 0));
    humHarmonics_ = add(params::makeInt("humHarmonics", "Harmonics", 1, 8, 4));
    listen_ = add(params::makeChoice("listen", "Listen", {"Output", "Noise"}, 0));
    output_ = add(params::makeFloat("output", "Output", {-12.0f, 12.0f}, 0.0f, params::dbText));
    mix_ = add(params::makeFloat("mix", "Dry/Wet", {0.0f, 1.0f}, 1.0f, params::percentText));
    latency_ = add(params::makeChoice("latency", "Latency", {"Studio", "Live"}, 0));
    // Sized now as well, so that a block before the first preparation has its delay lines.
    for (auto& channel : channels_) {
        channel.dry.assign(DenoiserChannel::kMaxFrame, 0.0f);
        channel.hum.assign(DenoiserChannel::kMaxFrame, 0.0f);
    }
    // The meters start at their floor, so they climb from silence instead of showing a level that
    // was never measured.
    for (auto* display : {&inputDisplay_, &noiseDisplay_, &outputDisplay_})
        for (auto& value : *display)
            value.store(kDisplayFloorDb);
}

DenoiserDevice::~DenoiserDevice() = default;

std::vector<pelorin::AudioProcessorParameter*> DenoiserDevice::getEditorParameters() const
{
    // This order is the editor's own and differs from the order of registration in the
    // constructor.
    return {reduction_, threshold_, smoothing_, mode_, listen_, hum_, humHarmonics_, latency_, output_, mix_};
}

void DenoiserDevice::prepareToPlay(double newSampleRate, int)
{
    // The rate has to be set first: configure derives the bin width from it and updateHumFilters
    // the notch frequencies.
    currentSampleRate = usableSampleRate(newSampleRate);
    for (auto& channel : channels_) {
        channel.dry.assign(DenoiserChannel::kMaxFrame, 0.0f);
        channel.hum.assign(DenoiserChannel::kMaxFrame, 0.0f);
    }
    configure(params::choiceIndex(*latency_) == 1);
    // Values that no choice can have force a redesign, since the sample rate may have changed
    // while the hum settings did not.
    designedHum_ = designedHarmonics_ = -1;
    updateHumFilters();
}

// Switches the frame size and clears everything measured in frames or bins, because none of it
// carries over to another resolution. The learned profile survives and is converted again at the
// end. It also runs from processBlock when the latency choice changes, so a switch restarts the
// audio from empty queues.
void DenoiserDevice::configure(bool live)
{
    const FrameConfiguration config = live ? kLive : kStudio;
    frameSize_ = config.size;
    hop_ = config.hop;
    bins_ = frameSize_ / 2 + 1;
    live_ = live;
    configured_ = true;
    fft_ = live ? &liveFft_ : &studioFft_;
    // A sample is complete in the output only after four frames have covered it, and is played in
    // the hop after that: four hops, or 2048 samples in Studio and 256 in Live.
    setLatency(static_cast<int>(frameSize_));

    const float twoPi = 2.0f * std::numbers::pi_v<float>;
    // The root of a Hann window, applied once before the transform and once after the inverse, so
    // the two together make a Hann. Dividing by the frame size and not by one less keeps the sum
    // over quarter-frame shifts constant.
    for (std::size_t i = 0; i < frameSize_; ++i)
        window_[i] = std::sqrt(0.5f - 0.5f * std::cos(static_cast<float>(i) * twoPi / static_cast<float>(frameSize_)));

    for (auto& channel : channels_) {
        channel.frame.fill(0.0f);
        channel.wetQueue.fill(0.0f);
        channel.noiseQueue.fill(0.0f);
        channel.outputSum.fill(0.0f);
        channel.noiseSum.fill(0.0f);
        channel.spectrum.fill(0.0f);
        channel.smoothedPower.fill(0.0f);
        channel.noiseEstimate.fill(0.0f);
        channel.gain.fill(1.0f);
        channel.cleanPower.fill(0.0f);
        std::fill(channel.dry.begin(), channel.dry.end(), 0.0f);
        std::fill(channel.hum.begin(), channel.hum.end(), 0.0f);
        channel.delayIndex = 0;
        channel.started = false;
        channel.frames = 0;
    }
    // New samples fill only the last hop of the frame. The first Studio frame therefore runs after
    // 512 samples, with 1536 zeros ahead of them.
    pos_ = frameSize_ - hop_;
    learnedFrames_ = 0;
    // A learning pass under way is abandoned, as its sums belong to bins of the former width.
    learning_.store(false);

    const auto binWidth = static_cast<float>(currentSampleRate / static_cast<double>(frameSize_));
    // Bands are evenly spaced in log frequency. With 96 of them, 1 kHz gives ln(25) / 6.2146 * 96
    // = 49.7, so band 49. Bins below 40 Hz, from 20 kHz up, or beyond the current frame's count
    // get -1 and are left out of the display.
    for (std::size_t k = 0; k < DenoiserChannel::kMaxBins; ++k) {
        int band = -1;
        const float f = static_cast<float>(k) * binWidth;
        if (k < bins_ && f >= kLowestBandHz) {
            band = static_cast<int>(std::floor(std::log(f / kLowestBandHz) / kLogBandSpan * kBands));
            if (band >= kBands)
                band = -1;
        }
        bandOfBin_[k] = band;
    }
    deriveWorkingProfile();
}

// Called every block, but designs filters only when the choice or the harmonic count has changed.
void DenoiserDevice::updateHumFilters()
{
    const int hum = params::choiceIndex(*hum_);
    const int harmonics = static_cast<int>(params::plainValue(*humHarmonics_));
    if (hum == designedHum_ && harmonics == designedHarmonics_)
        return;
    designedHum_ = hum;
    designedHarmonics_ = harmonics;
    humCount_ = 0;
    if (hum == 0 || harmonics <= 0)
        return;
    const double base = hum == 1 ? 50.0 : 60.0;
    for (int i = 1; i <= std::min(harmonics, 8); ++i) {
        const double f = i * base;
        // Harmonics only rise from here, so the first one too close to half the sample rate ends
        // the series.
        if (f > 0.45 * currentSampleRate)
            break;
        // Quality is frequency over bandwidth, which keeps each notch 3 Hz wide: about 16.7 at 50
        // Hz and 133 at 400 Hz.
        humFilters_[static_cast<std::size_t>(humCount_++)] = Biquad::design(kNotch, f, 0.0, f / kHumBandwidthHz, currentSampleRate);
    }
}

// Turns the profile, stored at Studio resolution, into the one processFrame reads. It must follow
// every change to learned_ or to the frame size.
void DenoiserDevice::deriveWorkingProfile()
{
    if (!live_) {
        working_ = learned_;
        return;
    }
    for (int i = 0; i <= 128; ++i) {
        float sum = 0.0f;
        int count = 0;
        // A Live bin is as wide as eight Studio bins, so bin 1 averages Studio bins 4 to 11. Bin 0
        // has only 0 to 3, hence the count.
        for (int j = 8 * i - 4; j <= 8 * i + 3; ++j)
            if (j >= 0 && j < static_cast<int>(DenoiserChannel::kMaxBins)) {
                sum += learned_[static_cast<std::size_t>(j)];
                ++count;
            }
        // Noise power in a bin grows with the frame length, and the Live frame is an eighth as
        // long, hence 0.125.
        working_[static_cast<std::size_t>(i)] = count > 0 ? sum / static_cast<float>(count) * 0.125f : 0.0f;
    }
}

void DenoiserDevice::saveExtraState(pelorin::XmlElement& element) const
{
    if (!profileValid_.load())
        return;
    std::array<std::uint8_t, kProfileBytes> bytes{};
    // The floats are stored as their raw bytes, so any change to the array's length or element
    // type changes the saved format.
    std::memcpy(bytes.data(), learned_.data(), kProfileBytes);
    element.setAttribute("learnedNoise", encodeBinaryText(bytes));
}

void DenoiserDevice::loadExtraState(const pelorin::XmlElement& element)
{
    std::array<std::uint8_t, kProfileBytes> bytes{};
    // Text that is malformed or of another size leaves the current profile in force.
    if (!decodeBinaryText(element.getAttribute("learnedNoise"), bytes))
        return;
    std::memcpy(learned_.data(), bytes.data(), kProfileBytes);
    // The working copy is derived before the flag is raised, because processFrame reads it once
    // the flag is up.
    deriveWorkingProfile();
    profileValid_.store(true);
}

void DenoiserDevice::processBlock(pelorin::AudioBuffer& buffer, pelorin::AudioEvents&)
{
    const ScopedNoDenormals noDenormals;
    // Exchanging clears the request as it is read, so each is served once. Forgetting comes first,
    // so when both are pending the old profile goes and a new pass begins.
    if (forgetRequested_.exchange(false)) {
        profileValid_.store(false);
        learning_.store(false);
    }
    if (learnRequested_.exchange(false)) {
        accumulator_.fill(0.0f);
        learnedFrames_ = 0;
        // About two seconds of frames: at 48 kHz, 187 in Studio and 1500 in Live, and never fewer
        // than eight.
        learnTarget_ = std::max(8, static_cast<int>(2.0 * currentSampleRate / static_cast<double>(hop_)));
        learning_.store(true);
    }
    updateHumFilters();
    const bool live = params::choiceIndex(*latency_) == 1;
    // The first test covers a block that arrives before any preparation.
    if (!configured_ || live != live_)
        configure(live);

    const bool listenNoise = params::choiceIndex(*listen_) == 1;
    const float mix = params::plainValue(*mix_);
    const float outputDb = params::plainValue(*output_);
    const float outGain = outputDb > -100.0f ? std::pow(10.0f, outputDb / 20.0f) : 0.0f;

    // Channels beyond the second are left as they came.
    const std::size_t count = std::min<std::size_t>(buffer.getNumChannels(), 2);
    float* data[2] = {nullptr, nullptr};
    for (std::size_t c = 0; c < count; ++c)
        data[c] = buffer.getWritePointer(c);
    const std::size_t queueStart = frameSize_ - hop_;

    for (std::size_t t = 0, samples = buffer.getNumSamples(); t < samples; ++t) {
        for (std::size_t c = 0; c < count; ++c) {
            DenoiserChannel& channel = channels_[c];
            const int ch = static_cast<int>(c);
            const float s = data[c][t];
            // The notches run before the analysis, so hum does not enter the noise estimate, while
            // the dry path keeps the untouched input.
            float v = s;
            for (int i = 0; i < humCount_; ++i)
                v = static_cast<float>(humFilters_[static_cast<std::size_t>(i)].process(v, ch));
            channel.frame[pos_] = v;
            // The queues hold one hop, and pos_ runs from queueStart to the frame's end, so the
            // difference indexes them from 0 to hop_ - 1.
            const float wet = channel.wetQueue[pos_ - queueStart];
            const float noiseOut = channel.noiseQueue[pos_ - queueStart];
            // Reading a slot before overwriting it makes the delay exactly one frame, which lines
            // the dry signal up with the wet one for mixing.
            const float dry = channel.dry[channel.delayIndex];
            const float hum = channel.hum[channel.delayIndex];
            channel.dry[channel.delayIndex] = s;
            // What the notches took out is kept, so that listening to the noise gives hum and
            // broadband noise together.
            channel.hum[channel.delayIndex] = s - v;
            channel.delayIndex = channel.delayIndex + 1 == frameSize_ ? 0 : channel.delayIndex + 1;
            // The output gain acts on the wet part only, and noise listening bypasses the mix.
            data[c][t] = listenNoise ? (hum + noiseOut) * outGain : dry * (1.0f - mix) + wet * outGain * mix;
        }
        // All channels share pos_ and complete their frames together. Learning counts one frame
        // for the set, after every channel has added its power, and finishLearning divides by the
        // channel count to match.
        if (++pos_ == frameSize_) {
            pos_ = queueStart;
            for (std::size_t c = 0; c < count; ++c)
                processFrame(channels_[c], c == 0);
            if (learning_.load() && ++learnedFrames_ >= learnTarget_)
                finishLearning(count);
        }
    }
}

// Runs one hop for one channel: window and transform, derive a gain for each bin from its
// signal-to-noise ratio, smooth the gains across bins and over time, then transform back and
// overlap-add. framePower_, frameNoise_, frameGain_ and scratch_ are shared by the channels and
// hold just the frame in hand.
void DenoiserDevice::processFrame(DenoiserChannel& channel, bool firstChannel)
{
    const double r = currentSampleRate;
    const std::size_t n = frameSize_;
    const std::size_t h = hop_;
    const std::size_t bins = bins_;
    const float reduction = params::plainValue(*reduction_);
    // The deepest cut allowed: the default 15 dB gives a gain of 0.178.
    const float floorGain = reduction >= 100.0f ? 0.0f : std::pow(10.0f, -reduction / 20.0f);
    // The threshold scales power, hence the division by 10: +3 dB roughly doubles the noise
    // reference.
    const float e = std::pow(10.0f, params::plainValue(*threshold_) / 10.0f);
    const float sigma = params::plainValue(*smoothing_);
    // Bins on each side of the smoothing kernel. At 0.5, Studio gets round(1.5) + 1 = 3 and Live
    // gets 1; Live's bins are eight times wider, so it needs fewer.
    const int width = live_ ? static_cast<int>(std::round(sigma)) : static_cast<int>(std::round(3.0f * sigma)) + 1;
    const bool useProfile = params::choiceIndex(*mode_) == 1 && profileValid_.load();
    const bool learningNow = learning_.load();
    const bool listenNoise = params::choiceIndex(*listen_) == 1;
    const float beta = 0.07f * sigma + 0.92f;
    const double hopSeconds = static_cast<double>(h) / r;
    // Half a second, 46 Studio frames at 48 kHz, in which the estimate averages before it starts
    // following minima.
    const auto startupFrames = static_cast<std::int32_t>(std::floor(0.5 / hopSeconds));
    // Lets the estimate climb 3 dB a second whatever the hop or sample rate.
    const auto rise = static_cast<float>(std::pow(10.0, 0.3 * hopSeconds));

    windowInto(scratch_.data(), channel.frame.data(), window_.data(), n);
    fft_->forwardReal(scratch_.data(), channel.spectrum.data());

    // Four bins a step in SSE2, each lane with the operations of the loop below in its order (the maxima
    // with the operands of std::max, so NaN goes the same way); the rest of the bins and the input's sum,
    // which is added in bin order, in that loop.
    double sumIn = 0.0;
    // The bin count is a power of two plus one, so one bin is left for the scalar loop. Any change
    // to the arithmetic has to be made in both loops.
    const std::size_t vectorBins = bins - bins % 4;
    {
        const bool started = channel.started, startup = channel.frames < startupFrames;
        const __m128 pp = _mm_set1_ps(1e-14f), e4 = _mm_set1_ps(e), tiny = _mm_set1_ps(1e-12f), one = _mm_set1_ps(1.0f);
        const __m128 zero = _mm_setzero_ps(), least = _mm_set1_ps(0.002f), floor4 = _mm_set1_ps(floorGain);
        const __m128 keep = _mm_set1_ps(1.0f - beta), b4 = _mm_set1_ps(beta), rise4 = _mm_set1_ps(rise);
        const auto pick = [](__m128 mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); };
        for (std::size_t k = 0; k < vectorBins; k += 4) {
            const __m128 lo = _mm_loadu_ps(channel.spectrum.data() + 2 * k), hi = _mm_loadu_ps(channel.spectrum.data() + 2 * k + 4);
            const __m128 re = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)), im = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
            const __m128 p = _mm_add_ps(_mm_mul_ps(re, re), _mm_mul_ps(im, im));
            __m128 smoothed = _mm_loadu_ps(channel.smoothedPower.data() + k);
            __m128 estimate = _mm_loadu_ps(channel.noiseEstimate.data() + k);
            // Until the channel has started, each frame seeds both trackers afresh.
            if (!started) {
                estimate = smoothed = p;
            } else {
                // Bins with practically no power leave the trackers alone. During digital silence
                // the estimate would otherwise fall to zero, and multiplying by the rise could
                // never bring it back.
                const __m128 moves = _mm_cmpgt_ps(p, pp);
                const __m128 s = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(0.8f), smoothed), _mm_mul_ps(_mm_set1_ps(0.2f), p));
                const __m128 est = startup ? _mm_add_ps(_mm_mul_ps(_mm_set1_ps(0.9f), estimate), _mm_mul_ps(_mm_set1_ps(0.1f), s))
                                           : pick(_mm_cmplt_ps(s, estimate), s, _mm_mul_ps(rise4, estimate));
                smoothed = pick(moves, s, smoothed);
                estimate = pick(moves, est, estimate);
            }
            _mm_storeu_ps(channel.smoothedPower.data() + k, smoothed);
            _mm_storeu_ps(channel.noiseEstimate.data() + k, estimate);
            if (learningNow)
                _mm_storeu_ps(accumulator_.data() + k, _mm_add_ps(_mm_loadu_ps(accumulator_.data() + k), p));
            const __m128 reference = useProfile ? _mm_loadu_ps(working_.data() + k) : _mm_mul_ps(_mm_set1_ps(kNoiseReferenceScale), estimate);
            const __m128 scaled = _mm_mul_ps(reference, e4);
            const __m128 noise = _mm_max_ps(tiny, scaled);
            const __m128 clean = _mm_loadu_ps(channel.cleanPower.data() + k);
            // Mixes this frame's excess over the noise with the previous frame's cleaned power, as
            // worked through in the scalar loop.
            __m128 xi = _mm_add_ps(_mm_mul_ps(keep, _mm_max_ps(zero, _mm_sub_ps(_mm_div_ps(p, noise), one))),
                                   _mm_div_ps(_mm_mul_ps(b4, clean), noise));
            xi = _mm_max_ps(least, xi);
            const __m128 g = _mm_div_ps(xi, _mm_add_ps(xi, one));
            _mm_storeu_ps(channel.cleanPower.data() + k, _mm_mul_ps(_mm_mul_ps(g, g), p));
            _mm_storeu_ps(frameGain_.data() + k, _mm_max_ps(floor4, g));
            _mm_storeu_ps(framePower_.data() + k, p);
            _mm_storeu_ps(frameNoise_.data() + k, scaled);
        }
        for (std::size_t k = 0; k < vectorBins; ++k)
            sumIn += static_cast<double>(framePower_[k]);
    }
    for (std::size_t k = vectorBins; k < bins; ++k) {
        const float re = channel.spectrum[2 * k], im = channel.spectrum[2 * k + 1];
        const float p = re * re + im * im;
        float& smoothed = channel.smoothedPower[k];
        float& estimate = channel.noiseEstimate[k];
        if (!channel.started) {
            estimate = p;
            smoothed = p;
        } else if (p > 1e-14f) {
            smoothed = 0.8f * smoothed + 0.2f * p;
            if (channel.frames < startupFrames)
                estimate = 0.9f * estimate + 0.1f * smoothed;
            else
                estimate = smoothed < estimate ? smoothed : rise * estimate;
        }
        if (learningNow)
            accumulator_[k] += p;
        const float reference = useProfile ? working_[k] : kNoiseReferenceScale * estimate;
        const float noise = std::max(reference * e, 1e-12f);
        // Leaning on the previous frame steadies the gain and avoids isolated bins flickering.
        // With beta 0.955, a bin at four times the noise and no history gets 0.045 * 3 = 0.135, a
        // gain of 0.119; the next frame, its history now counting, gets 0.189 and 0.159.
        float xi = (1.0f - beta) * std::max(p / noise - 1.0f, 0.0f) + beta * channel.cleanPower[k] / noise;
        // The lower limit keeps the gain, and with it the remembered clean power, from reaching
        // zero for a bin that has power.
        xi = std::max(xi, 0.002f);
        const float g = xi / (xi + 1.0f);
        // Uses the gain before the floor is applied, so the reduction setting changes what is
        // heard but not the estimation.
        channel.cleanPower[k] = g * g * p;
        frameGain_[k] = std::max(g, floorGain);
        framePower_[k] = p;
        frameNoise_[k] = reference * e;
        sumIn += static_cast<double>(p);
    }
    // The oldest sample stays zero while the frame still holds the zeros from configure, so the
    // start waits until real input fills the frame. The startup count begins from there.
    if (channel.frame[0] != 0.0f || channel.started) {
        channel.started = true;
        ++channel.frames;
    }

    const int last = static_cast<int>(bins) - 1;
    // The triangular kernel's weights, in the order they are summed.
    std::array<float, 2 * kMaxKernelHalfWidth + 1> weights{};
    float kernelSum = 0.0f;
    // Width 3 gives 1 2 3 4 3 2 1 with a sum of 16; width 0 leaves a bin's gain as it is.
    for (int j = -width; j <= width; ++j) {
        weights[static_cast<std::size_t>(j + width)] = static_cast<float>(width + 1 - std::abs(j));
        kernelSum += weights[static_cast<std::size_t>(j + width)];
    }
    const float smoothingFactor = 0.5f + 0.4f * sigma;
    const auto applyGain = [&](std::size_t i, float a) {
        float& g = channel.gain[i];
        // A gain rises at once, so onsets are not dulled, and falls gradually. At a smoothing of
        // 0.5 the factor is 0.7, so a drop from 1 towards 0.178 reaches 0.753 in the first frame.
        g = g < a ? a : smoothingFactor * g + (1.0f - smoothingFactor) * a;
        // The removed part has to be taken before the spectrum is scaled in place.
        if (listenNoise) {
            removed_[2 * i] = channel.spectrum[2 * i] * (1.0f - g);
            removed_[2 * i + 1] = channel.spectrum[2 * i + 1] * (1.0f - g);
        }
        channel.spectrum[2 * i] *= g;
        channel.spectrum[2 * i + 1] *= g;
    };
    // Bins whose kernel meets an end of the spectrum, which repeats its end values.
    const auto edgeBin = [&](int k) {
        float a = 0.0f;
        for (int j = -width; j <= width; ++j)
            a += weights[static_cast<std::size_t>(j + width)] * frameGain_[static_cast<std::size_t>(std::clamp(k + j, 0, last))];
        applyGain(static_cast<std::size_t>(k), a / kernelSum);
    };
    const int inner = std::min(width, last + 1);
    for (int k = 0; k < inner; ++k)
        edgeBin(k);
    // The bins in between four at a time in SSE2, each lane summing its kernel in the same order.
    int k = inner;
    {
        const __m128 sum4 = _mm_set1_ps(kernelSum), factor = _mm_set1_ps(smoothingFactor);
        const __m128 rest = _mm_set1_ps(1.0f - smoothingFactor), one = _mm_set1_ps(1.0f);
        // The last of the four lanes must still have its whole kernel inside the spectrum, hence
        // the 3 + width.
        for (; k + 3 + width <= last; k += 4) {
            const float* around = frameGain_.data() + (k - width);
            __m128 a = _mm_setzero_ps();
            for (int j = 0; j <= 2 * width; ++j)
                a = _mm_add_ps(a, _mm_mul_ps(_mm_set1_ps(weights[static_cast<std::size_t>(j)]), _mm_loadu_ps(around + j)));
            a = _mm_div_ps(a, sum4);
            const auto i = static_cast<std::size_t>(k);
            const __m128 before = _mm_loadu_ps(channel.gain.data() + i);
            const __m128 rises = _mm_cmplt_ps(before, a);
            const __m128 g = _mm_or_ps(_mm_and_ps(rises, a),
                                       _mm_andnot_ps(rises, _mm_add_ps(_mm_mul_ps(factor, before), _mm_mul_ps(rest, a))));
            _mm_storeu_ps(channel.gain.data() + i, g);
            float* const at = channel.spectrum.data() + 2 * i;
            const __m128 low = _mm_unpacklo_ps(g, g), high = _mm_unpackhi_ps(g, g); // each gain for re and im
            const __m128 lowBins = _mm_loadu_ps(at), highBins = _mm_loadu_ps(at + 4);
            if (listenNoise) {
                _mm_storeu_ps(removed_.data() + 2 * i, _mm_mul_ps(lowBins, _mm_sub_ps(one, low)));
                _mm_storeu_ps(removed_.data() + 2 * i + 4, _mm_mul_ps(highBins, _mm_sub_ps(one, high)));
            }
            _mm_storeu_ps(at, _mm_mul_ps(lowBins, low));
            _mm_storeu_ps(at + 4, _mm_mul_ps(highBins, high));
        }
    }
    // Up to three bins with a full kernel may remain before those that touch the upper end.
    for (; k <= last; ++k) {
        if (k + width <= last) {
            float a = 0.0f;
            const float* around = frameGain_.data() + (k - width);
            for (int j = 0; j <= 2 * width; ++j)
                a += weights[static_cast<std::size_t>(j)] * around[j];
            applyGain(static_cast<std::size_t>(k), a / kernelSum);
        } else {
            edgeBin(k);
        }
    }
    // Uses the saved powers, because the spectrum has already been scaled.
    double sumOut = 0.0;
    for (std::size_t i = 0; i < bins; ++i)
        sumOut += static_cast<double>(framePower_[i] * channel.gain[i] * channel.gain[i]);
    // Has to happen before the next channel overwrites the shared frame arrays.
    if (firstChannel)
        updateDisplays(sumIn, sumOut);

    fft_->inverseReal(channel.spectrum.data(), scratch_.data());
    overlapAdd(channel.outputSum.data(), scratch_.data(), window_.data(), n);
    // The first hop has now received all four frames that overlap it and is final. The sum then
    // moves down a hop and its end is cleared for the next frame.
    std::copy_n(channel.outputSum.begin(), h, channel.wetQueue.begin());
    std::copy(channel.outputSum.begin() + static_cast<std::ptrdiff_t>(h), channel.outputSum.begin() + static_cast<std::ptrdiff_t>(n), channel.outputSum.begin());
    std::fill(channel.outputSum.begin() + static_cast<std::ptrdiff_t>(n - h), channel.outputSum.begin() + static_cast<std::ptrdiff_t>(n), 0.0f);
    if (listenNoise) {
        fft_->inverseReal(removed_.data(), scratch_.data());
        overlapAdd(channel.noiseSum.data(), scratch_.data(), window_.data(), n);
    }
    // Done even when the noise is not being listened to, so what remains of earlier frames drains
    // out and does not reappear later.
    std::copy_n(channel.noiseSum.begin(), h, channel.noiseQueue.begin());
    std::copy(channel.noiseSum.begin() + static_cast<std::ptrdiff_t>(h), channel.noiseSum.begin() + static_cast<std::ptrdiff_t>(n), channel.noiseSum.begin());
    std::fill(channel.noiseSum.begin() + static_cast<std::ptrdiff_t>(n - h), channel.noiseSum.begin() + static_cast<std::ptrdiff_t>(n), 0.0f);

    // Keeps the newest three quarters of the frame; the next hop's samples overwrite the rest from
    // queueStart on.
    std::copy(channel.frame.begin() + static_cast<std::ptrdiff_t>(h), channel.frame.begin() + static_cast<std::ptrdiff_t>(n), channel.frame.begin());
}

void DenoiserDevice::finishLearning(std::size_t channelsInBlock)
{
    const auto frames = static_cast<float>(learnedFrames_ * static_cast<int>(std::min<std::size_t>(channelsInBlock, 2)));
    const std::size_t last = bins_ - 1;
    for (std::size_t k = 0; k < DenoiserChannel::kMaxBins; ++k)
        learned_[k] = live_ ? accumulator_[std::min((k + 4) / 8, last)] / frames * 8.0f : accumulator_[k] / frames;
    deriveWorkingProfile();
    learning_.store(false);
    profileValid_.store(true);
}

// Shows the first channel's frame, reading its gains after smoothing. sumIn and sumOut are that
// frame's total power before and after them.
void DenoiserDevice::updateDisplays(double sumIn, double sumOut)
{
    std::array<double, kBands> inSum{}, outSum{}, noiseSum{};
    std::array<int, kBands> binsIn{};
    for (std::size_t k = 0; k < bins_; ++k) {
        const int b = bandOfBin_[k];
        if (b < 0)
            continue;
        const auto band = static_cast<std::size_t>(b);
        const float g = channels_[0].gain[k];
        inSum[band] += static_cast<double>(framePower_[k]);
        outSum[band] += static_cast<double>(framePower_[k] * g * g);
        noiseSum[band] += static_cast<double>(frameNoise_[k]);
        ++binsIn[band];
    }
    // Normalises for the frame size, so that a bin of magnitude N / 2 reads 0 dB in either
    // configuration.
    const double scale = 4.0 / (static_cast<double>(frameSize_) * static_cast<double>(frameSize_));
    auto toDb = [scale](double sum, int count) {
        return static_cast<float>(10.0 * meterLog10(sum / count * scale + 1e-14));
    };
    auto move = [](std::atomic<float>& shown, float value) {
        // Rises go halfway to the new level each frame and falls only 15 percent. Each value
        // stands alone, so relaxed ordering is enough.
        const float v = shown.load(std::memory_order_relaxed);
        shown.store(value > v ? 0.5f * v + 0.5f * value : 0.85f * v + 0.15f * value, std::memory_order_relaxed);
    };
    // Declared outside the loop so that a band too narrow to contain a bin repeats its lower
    // neighbour. At 48 kHz in Studio the lowest bin shown is 46.9 Hz in band 2 and the next is in
    // band 8, so bands 3 to 7 copy band 2, while 0 and 1 get the floor.
    float inDb = kDisplayFloorDb, noiseDb = kDisplayFloorDb, outDb = kDisplayFloorDb;
    for (std::size_t b = 0; b < static_cast<std::size_t>(kBands); ++b) {
        if (binsIn[b] > 0) {
            inDb = toDb(inSum[b], binsIn[b]);
            noiseDb = toDb(noiseSum[b], binsIn[b]);
            outDb = toDb(outSum[b], binsIn[b]);
        }
        move(inputDisplay_[b], inDb);
        move(noiseDisplay_[b], noiseDb);
        move(outputDisplay_[b], outDb);
    }

    // Near-silent frames count as no reduction, which also avoids dividing by zero. The added 1e-9
    // limits a frame's reading to -90 dB.
    reductionSum_ += sumIn > 1e-9 ? 10.0 * meterLog10(sumOut / sumIn + 1e-9) : 0.0;
    // The meter publishes the mean of eight frames, about 85 ms in Studio at 48 kHz.
    if (++reductionFrames_ == kMeterFrames) {
        reductionMeter_.store(static_cast<float>(reductionSum_ / kMeterFrames), std::memory_order_relaxed);
        reductionSum_ = 0.0;
        reductionFrames_ = 0;
    }
}

} // namespace tambrel
