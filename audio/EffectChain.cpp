#include "audio/EffectChain.h"

#include <cmath>

namespace lirvo {

namespace {

DeviceFactory& deviceFactory()
{
    static DeviceFactory factory;
    return factory;
}

std::unique_ptr<TambrelFx> makeDevice(std::uint32_t kind)
{
    if (const auto& factory = deviceFactory())
        return factory(kind);
    return TambrelFx::create(kind);
}

double at(const std::vector<Param>& params, std::size_t i, std::int64_t frame, double fallback)
{
    return i < params.size() ? params[i].valueAt(frame) : fallback;
}

void multiply(float* left, float* right, std::int32_t count, float g)
{
    for (std::int32_t i = 0; i < count; ++i) {
        left[i] *= g;
        right[i] *= g;
    }
}

} // namespace

void setDeviceFactoryForTesting(DeviceFactory factory)
{
    deviceFactory() = std::move(factory);
}

std::vector<ChainStage> buildEffectChain(const std::vector<Effect>& effects, double sampleRate)
{
    std::vector<ChainStage> chain;
    for (const Effect& effect : effects) {
        if (!effect.on)
            continue;
        ChainStage stage;
        stage.type = effect.type;
        const auto kind = static_cast<std::uint32_t>(effect.type);
        if (effect.type == EffectType::gain) {
        } else if (effect.type == EffectType::parametricEq) {
            stage.eq = std::make_shared<dsp::ParametricEq>();
            stage.eq->sampleRate = sampleRate;
        } else if (effect.type == EffectType::dynamics) {
            stage.compressor = std::make_shared<dsp::Compressor>();
            stage.compressor->sampleRate = sampleRate;
        } else if (TambrelFx::handles(kind)) {
            if (auto device = makeDevice(kind)) {
                device->prepare(sampleRate);
                stage.device = std::move(device);
            }
        } else {
            continue;
        }
        stage.params = effect.params;
        chain.push_back(std::move(stage));
    }
    return chain;
}

void processChain(ChainStage* first, ChainStage* last, float* left, float* right, std::int32_t count,
                  bool continuous, double sampleRate, std::int64_t frame)
{
    if (count <= 0)
        return;
    for (ChainStage* stage = first; stage != last; ++stage) {
        const auto& p = stage->params;
        if (stage->type == EffectType::gain) {
            const double db = at(p, 0, frame, 0.0);
            if (db != 0.0) // 0 dB leaves the samples bit for bit
                multiply(left, right, count, static_cast<float>(std::pow(10.0, db / 20.0)));
        } else if (stage->eq != nullptr) {
            dsp::ParametricEq& eq = *stage->eq;
            if (!continuous) {
                eq.sampleRate = sampleRate;
                eq.reset();
            }
            const dsp::EqSettings settings{at(p, 0, frame, 0.0), at(p, 1, frame, 0.0), at(p, 2, frame, 1000.0),
                                           at(p, 3, frame, 0.0), at(p, 4, frame, 1.0),  at(p, 5, frame, 0.0),
                                           at(p, 6, frame, 0.0)};
            eq.process(left, right, count, settings);
        } else if (stage->compressor != nullptr) {
            dsp::Compressor& compressor = *stage->compressor;
            if (!continuous) {
                compressor.sampleRate = sampleRate;
                compressor.envelopeDb = 0.0f;
            }
            const dsp::CompressorSettings settings{at(p, 0, frame, -20.0), at(p, 1, frame, 4.0),
                                                   at(p, 2, frame, 10.0),  at(p, 3, frame, 120.0),
                                                   at(p, 4, frame, 0.0),   6.0};
            compressor.process(left, right, count, settings);
        } else if (stage->device != nullptr) {
            TambrelFx& device = *stage->device;
            if (device.sampleRate() != sampleRate)
                continue;
            if (!continuous)
                device.reset();
            device.process(left, right, count, p, frame);
        }
    }
}

int chainLatency(const std::vector<ChainStage>& chain, double sampleRate)
{
    int total = 0;
    for (const ChainStage& stage : chain)
        if (stage.device != nullptr && stage.device->sampleRate() == sampleRate)
            total += std::max(0, stage.device->latencySamples());
    return total;
}

} // namespace lirvo
