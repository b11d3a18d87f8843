#pragma once

#include "tambrel/Biquad.h"
#include "tambrel/EffectBase.h"
#include "tambrel/Fft.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin {
class ParameterChoice;
class ParameterFloat;
class ParameterInt;
} // namespace pelorin

namespace tambrel {

// Binary data as text: the byte count, a full stop, then six bits a character, lowest bit first.
std::string encodeBinaryText(std::span<const std::uint8_t> data);
// True when the text is well formed and declares exactly destination.size() bytes, which it then fills.
// Any other size is refused before anything is decoded, and a failure leaves the destination unchanged.
bool decodeBinaryText(std::string_view text, std::span<std::uint8_t> destination);

// The per-channel state of the denoiser, sized for the larger ("Studio") frame.
struct DenoiserChannel {
    static constexpr std::size_t kMaxFrame = 2048;
    static constexpr std::size_t kMaxHop = 512;
    static constexpr std::size_t kMaxBins = 1025;

    std::array<float, kMaxFrame> frame{};
    std::array<float, kMaxHop> wetQueue{};
    std::array<float, kMaxHop> noiseQueue{};
    std::array<float, 2 * kMaxFrame> outputSum{};
    std::array<float, 2 * kMaxFrame> noiseSum{};
    std::array<float, 2 * kMaxFrame> spectrum{};
    std::array<float, kMaxBins> smoothedPower{};
    std::array<float, kMaxBins> noiseEstimate{};
    std::array<float, kMaxBins> gain{};
    std::array<float, kMaxBins> cleanPower{};
    std::vector<float> dry;
    std::vector<float> hum;
    std::size_t delayIndex = 0;
    bool started = false;
    std::int32_t frames = 0;
};

// Removes steady background noise and mains hum: up to eight notches at the harmonics of 50 or 60 Hz,
// then a spectral gain per bin from a tracked ("Adaptive") or learned noise estimate, on overlapping
// frames of 2048 ("Studio") or 256 ("Live") samples.
class DenoiserDevice : public EffectBase {
public:
    static constexpr int kBands = 96;
    static constexpr std::size_t kProfileBytes = DenoiserChannel::kMaxBins * sizeof(float);

    DenoiserDevice();
    ~DenoiserDevice() override;

    std::string getName() const override { return "Denoiser"; }
    void prepareToPlay(double newSampleRate, int maximumBlockSize) override;
    using EffectBase::processBlock;
    void processBlock(pelorin::AudioBuffer& buffer, pelorin::AudioEvents& events) override;
    std::vector<pelorin::AudioProcessorParameter*> getEditorParameters() const override;
    std::int32_t getTypeCode() const override { return 5; }
    void saveExtraState(pelorin::XmlElement& element) const override;
    void loadExtraState(const pelorin::XmlElement& element) override;

    // Requests a controller raises; the next block acts on them.
    void requestLearn() { learnRequested_.store(true); }
    void requestForget() { forgetRequested_.store(true); }
    bool isLearning() const { return learning_.load(); }
    bool hasProfile() const { return profileValid_.load(); }
    // Average noise power per bin at the 2048-point scale.
    const std::array<float, DenoiserChannel::kMaxBins>& getLearnedProfile() const { return learned_; }
    int getLearnTarget() const { return learnTarget_; }
    int getHumFilterCount() const { return humCount_; }
    const Biquad& getHumFilter(int index) const { return humFilters_[static_cast<std::size_t>(index)]; }

    // In dB, for a display: per band of 40 Hz … 20 kHz, and the average reduction.
    float getInputDisplay(int band) const { return inputDisplay_[static_cast<std::size_t>(band)].load(std::memory_order_relaxed); }
    float getNoiseDisplay(int band) const { return noiseDisplay_[static_cast<std::size_t>(band)].load(std::memory_order_relaxed); }
    float getOutputDisplay(int band) const { return outputDisplay_[static_cast<std::size_t>(band)].load(std::memory_order_relaxed); }
    float getReductionDb() const { return reductionMeter_.load(std::memory_order_relaxed); }

private:
    void configure(bool live);
    void updateHumFilters();
    void deriveWorkingProfile();
    void processFrame(DenoiserChannel& channel, bool firstChannel);
    void finishLearning(std::size_t channelsInBlock);
    void updateDisplays(double sumIn, double sumOut);

    pelorin::ParameterFloat* reduction_ = nullptr;
    pelorin::ParameterFloat* threshold_ = nullptr;
    pelorin::ParameterFloat* smoothing_ = nullptr;
    pelorin::ParameterChoice* mode_ = nullptr;
    pelorin::ParameterChoice* hum_ = nullptr;
    pelorin::ParameterInt* humHarmonics_ = nullptr;
    pelorin::ParameterChoice* listen_ = nullptr;
    pelorin::ParameterFloat* output_ = nullptr;
    pelorin::ParameterFloat* mix_ = nullptr;
    pelorin::ParameterChoice* latency_ = nullptr;

    DenoiserChannel channels_[2];
    Fft studioFft_{2048};
    Fft liveFft_{256};
    Fft* fft_ = &studioFft_;
    std::size_t frameSize_ = 2048;
    std::size_t hop_ = 512;
    std::size_t bins_ = 1025;
    bool live_ = false;
    bool configured_ = false;
    std::size_t pos_ = 2048 - 512;

    std::array<float, DenoiserChannel::kMaxFrame> scratch_{};
    std::array<float, 2 * DenoiserChannel::kMaxFrame> removed_{};
    std::array<float, DenoiserChannel::kMaxFrame> window_{};
    std::array<float, DenoiserChannel::kMaxBins> frameGain_{};
    std::array<float, DenoiserChannel::kMaxBins> framePower_{};
    std::array<float, DenoiserChannel::kMaxBins> frameNoise_{};

    std::array<Biquad, 8> humFilters_{};
    int humCount_ = 0;
    int designedHum_ = -1;
    int designedHarmonics_ = -1;

    std::array<float, DenoiserChannel::kMaxBins> learned_{};
    std::array<float, DenoiserChannel::kMaxBins> working_{};
    std::array<float, DenoiserChannel::kMaxBins> accumulator_{};
    int learnedFrames_ = 0;
    int learnTarget_ = 0;
    std::atomic<bool> learnRequested_{false};
    std::atomic<bool> forgetRequested_{false};
    std::atomic<bool> learning_{false};
    std::atomic<bool> profileValid_{false};

    std::array<int, DenoiserChannel::kMaxBins> bandOfBin_{};
    std::array<std::atomic<float>, kBands> inputDisplay_;
    std::array<std::atomic<float>, kBands> noiseDisplay_;
    std::array<std::atomic<float>, kBands> outputDisplay_;
    std::atomic<float> reductionMeter_{0.0f};
    double reductionSum_ = 0.0;
    int reductionFrames_ = 0;
};

} // namespace tambrel
