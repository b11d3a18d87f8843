#pragma once

#include "audio/Compressor.h"
#include "audio/ParametricEq.h"
#include "audio/TambrelFx.h"
#include "model/catalogue/Effect.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace lirvo {

// One effect of a clip, track or bus chain: a copy of its keyframed parameters and, where the effect
// keeps state, its processor (at most one of the three).
struct ChainStage {
    EffectType type = EffectType::gain;
    std::vector<Param> params;
    std::shared_ptr<dsp::ParametricEq> eq;
    std::shared_ptr<dsp::Compressor> compressor;
    std::shared_ptr<TambrelFx> device;
};

// The enabled Gain, EQ, compressor and device effects, in order; any other kind leaves no stage. Device
// stages are prepared here, for the rate the chain will run at, because preparing allocates.
std::vector<ChainStage> buildEffectChain(const std::vector<Effect>& effects, double sampleRate);

// Runs [first, last) over both buffers in place, all parameters evaluated at `frame`. A block that does
// not follow the previous one (`continuous` false) resets every processor first, without allocating. A
// device prepared for another rate than `sampleRate` passes the audio through rather than re-preparing
// on the audio thread.
void processChain(ChainStage* first, ChainStage* last, float* left, float* right, std::int32_t count,
                  bool continuous, double sampleRate, std::int64_t frame);

// One chain over its own buffers.
struct ChainRun {
    std::vector<ChainStage>* chain;
    float* left;
    float* right;
    bool continuous;
};

// The most chains `processChains` runs together.
inline constexpr int kMaxChainGroup = 4;

// `processChain` over up to kMaxChainGroup chains that share no stage, with the same results; their EQ
// and compressor stages run side by side, which is faster than one chain after the other.
void processChains(const ChainRun* runs, int count, std::int32_t frames, double sampleRate, std::int64_t frame);

// The samples by which the chain's devices prepared for `sampleRate` delay their output.
int chainLatency(const std::vector<ChainStage>& chain, double sampleRate);

// Tests make the chains' devices through this; null restores the library's.
using DeviceFactory = std::function<std::unique_ptr<TambrelFx>(std::uint32_t kind)>;
void setDeviceFactoryForTesting(DeviceFactory factory);

} // namespace lirvo
