#pragma once

#include "pelorin/audio/AudioBlock.h"
#include "pelorin/audio/AudioBuffer.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace pelorin::dsp {

// Raises a multi-channel block to 2^stages times its rate, one half-band stage per doubling, so that the
// caller can process it there without aliasing, then brings it back down. Block processing allocates
// nothing; every stage runs sample by sample, so the way a signal is split into blocks changes no sample.
class Oversampling {
public:
    // One doubling of the rate. processUp writes 2 · count samples from count; processDown count from
    // 2 · count. Both write their output, never add to it.
    class Stage {
    public:
        virtual ~Stage() = default;
        virtual void prepare(std::size_t numChannels) = 0;
        virtual void reset() = 0;
        virtual void processUp(std::size_t channel, const float* input, float* output, std::size_t count) = 0;
        virtual void processDown(std::size_t channel, const float* input, float* output, std::size_t count) = 0;
        virtual double getLatencyInSamples() const = 0;
        // Every channel of a block at once, so that channels can share the work; by default one by one.
        virtual void processUpChannels(const float* const* inputs, float* const* outputs, std::size_t numChannels,
                                       std::size_t count);
        virtual void processDownChannels(const float* const* inputs, float* const* outputs,
                                         std::size_t numChannels, std::size_t count);
    };

    // useFir: linear-phase FIR stages, else polyphase IIR (minimum latency, not linear phase).
    Oversampling(std::size_t numChannels, int numStages, bool useFir, bool highQuality);
    ~Oversampling();

    Oversampling(const Oversampling&) = delete;
    Oversampling& operator=(const Oversampling&) = delete;

    // Sizes the stage buffers for blocks of up to `maximumBlock` samples, forgets the signal history and
    // measures the round-trip latency. Repeating it with the same maximum allocates nothing.
    void initProcessing(std::size_t maximumBlock);
    void reset();

    // The result views the last stage's buffer and stays valid until the next call.
    AudioBlock processSamplesUp(const AudioBlock& input);
    // `output` must have as many samples as the matching processSamplesUp call's input.
    void processSamplesDown(const AudioBlock& output);

    // In samples at the base rate: the phase delay of a round trip at 1/512 of the rate.
    float getLatencyInSamples() const { return latency_; }
    std::size_t getOversamplingFactor() const { return std::size_t{1} << stages_.size(); }
    const Stage& getStage(std::size_t index) const { return *stages_[index]; }

private:
    float measureLatency();

    std::size_t numChannels_;
    float latency_ = 0.0f;
    std::vector<std::unique_ptr<Stage>> stages_;
    std::vector<AudioBuffer> buffers_;
    std::size_t maximumBlock_ = 0;
    bool latencyMeasured_ = false;
    // Channel pointers for the stages, sized once so that processing allocates nothing.
    std::vector<const float*> sources_;
    std::vector<float*> destinations_;
};

// A half-band stage of two chains of first-order all-pass sections, one on even and one on odd samples.
class IirStage final : public Oversampling::Stage {
public:
    IirStage(int stageIndex, bool highQuality);

    // The all-pass coefficients of a half-band filter of order 2 · numCoefficients + 1 whose pass band ends
    // at `angle` (radians at the high rate).
    static std::vector<float> design(int numCoefficients, double angle);

    void prepare(std::size_t numChannels) override;
    void reset() override;
    void processUp(std::size_t channel, const float* input, float* output, std::size_t count) override;
    void processDown(std::size_t channel, const float* input, float* output, std::size_t count) override;
    double getLatencyInSamples() const override;
    // Channels in pairs: both paths of two channels run side by side, on the same instructions.
    void processUpChannels(const float* const* inputs, float* const* outputs, std::size_t numChannels,
                           std::size_t count) override;
    void processDownChannels(const float* const* inputs, float* const* outputs, std::size_t numChannels,
                             std::size_t count) override;

    const std::vector<float>& getPathA() const { return pathA_; }
    const std::vector<float>& getPathB() const { return pathB_; }

    // Previous input and output of every section of one path.
    struct PathState {
        std::vector<float> x1;
        std::vector<float> y1;
    };

private:
    struct ChannelState {
        PathState upA, upB, downA, downB;
    };

    template <bool Up>
    void runChannel(std::size_t channel, const float* input, float* output, std::size_t count);
    template <bool Up>
    void runChannels(const float* const* inputs, float* const* outputs, std::size_t numChannels, std::size_t count);

    std::vector<float> pathA_;
    std::vector<float> pathB_;
    std::vector<ChannelState> channels_;
};

// A linear-phase half-band FIR stage designed with a Kaiser window, split into its even (polyphase) taps
// and the centre tap, which is a plain delay.
class FirStage final : public Oversampling::Stage {
public:
    FirStage(int stageIndex, bool highQuality);

    void prepare(std::size_t numChannels) override;
    void reset() override;
    void processUp(std::size_t channel, const float* input, float* output, std::size_t count) override;
    void processDown(std::size_t channel, const float* input, float* output, std::size_t count) override;
    double getLatencyInSamples() const override { return static_cast<double>(centre_); }

    // A circular history stored twice in a row, so that the newest K samples are always contiguous.
    struct History {
        std::vector<float> samples;
        std::size_t position = 0;
    };
    struct Delay {
        std::vector<float> samples;
        std::size_t position = 0;
    };

private:
    struct ChannelState {
        History upHistory, downHistory;
        Delay upDelay, downDelay;
    };

    std::size_t centre_;
    std::vector<float> polyphase_;
    // The polyphase taps reversed and padded with zeros to a multiple of the dot product's width.
    std::vector<float> reversed_;
    std::vector<ChannelState> channels_;
};

} // namespace pelorin::dsp
