#pragma once

#include "model/catalogue/Param.h"
#include "pelorin/audio/AudioBuffer.h"
#include "pelorin/audio/AudioProcessor.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tambrel {
class EffectBase;
}

namespace lirvo {

// The sound of one audio effect of a clip, track or bus for the nine kinds an effect device makes: the
// effect's keyframed parameters are mapped by position onto the device's, scaled where the catalogue's
// 0 … 100 % meets a device's 0 … 1, and written only when their 32-bit value changes.
class TambrelFx {
public:
    // The block length every device is prepared for; the mix never passes longer blocks.
    static constexpr int kBlockSize = 1024;

    static bool handles(std::uint32_t kind);
    // None for a kind that `handles` rejects.
    static std::unique_ptr<TambrelFx> create(std::uint32_t kind);

    explicit TambrelFx(std::uint32_t kind);
    // Virtual so that tests can stand a device of chosen latency in for the library's.
    virtual ~TambrelFx();
    TambrelFx(const TambrelFx&) = delete;
    TambrelFx& operator=(const TambrelFx&) = delete;

    // Also a reset: the device forgets its signal history. Sizes the device's buffers, so it belongs on
    // the thread that builds a mix, not the audio thread.
    virtual void prepare(double sampleRate);
    // Forgets the signal history at the rate already prepared, without allocating: for a seek.
    virtual void reset();
    virtual int latencySamples() const;
    // The two channels are processed in place; `frame` is where the keyframes are evaluated.
    virtual void process(float* left, float* right, int numSamples, const std::vector<Param>& params,
                         std::int64_t frame);

    std::uint32_t kind() const { return kind_; }
    double sampleRate() const { return sampleRate_; }
    tambrel::EffectBase* device() const { return device_.get(); }

private:
    void write(std::size_t index, double value);

    std::uint32_t kind_;
    std::unique_ptr<tambrel::EffectBase> device_;
    std::vector<pelorin::AudioProcessorParameter*> deviceParams_;
    std::vector<float> lastValues_;
    std::vector<float> scales_;
    double sampleRate_ = 0.0;
    // The view of the caller's two channels that the device processes: its channel table is made once
    // here, since the audio thread cannot allocate one for every block.
    pelorin::AudioBuffer view_;
    pelorin::AudioEvents events_;
};

} // namespace lirvo
