/*
 * Runs one effect on stereo audio through a library device whose parameters follow the effect's
 * keyframes. A table pairs each supported kind with a new device, parameter names and scale
 * factors; the constructor resolves the names once and keeps the pointers. `prepare` has to come
 * before `process`, which evaluates the keyframes, passes changed values on through `write` and
 * then lets the device work on the caller's samples. An object without a device leaves the audio
 * as it is.
 */
#include "audio/TambrelFx.h"

#include "model/catalogue/Effect.h"
#include "tambrel/ChorusDevice.h"
#include "tambrel/DeEsserDevice.h"
#include "tambrel/DelayDevice.h"
#include "tambrel/DenoiserDevice.h"
#include "tambrel/GateDevice.h"
#include "tambrel/LimiterDevice.h"
#include "tambrel/PhaserDevice.h"
#include "tambrel/ReverbDevice.h"
#include "tambrel/SaturatorDevice.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lirvo {

namespace {

constexpr std::uint64_t bit(EffectType type)
{
    return std::uint64_t{1} << static_cast<int>(type);
}

// These kinds must match the cases of `mappingFor`: one listed here without a case there would
// give an object with no device, and its audio would pass unprocessed.
constexpr std::uint64_t kHandled = bit(EffectType::deNoise) | bit(EffectType::deEsser) | bit(EffectType::hardLimiter) |
                                   bit(EffectType::reverb) | bit(EffectType::delay) | bit(EffectType::chorusFlanger) |
                                   bit(EffectType::phaser) | bit(EffectType::saturation) | bit(EffectType::noiseGate);
constexpr std::uint32_t kKindCount = 40;

// The catalogue's "Amount" of 0 … 100 % as 0 … 40 dB of reduction.
constexpr float kAmountToReduction = 0.4f;
constexpr float kPercent = 0.01f;

struct Mapping {
    std::unique_ptr<tambrel::EffectBase> device;
    // The position in `ids` is the position of the effect's own parameter, so reordering either
    // list sends values to the wrong control.
    std::vector<const char*> ids;
    // Empty when values go over unscaled, else one factor for each id.
    std::vector<float> scales;
};

Mapping mappingFor(std::uint32_t kind)
{
    switch (static_cast<EffectType>(kind)) {
    case EffectType::deNoise:
        return {std::make_unique<tambrel::DenoiserDevice>(), {"reduction", "hum", "humHarmonics"}, {}};
    case EffectType::deEsser:
        return {std::make_unique<tambrel::DeEsserDevice>(), {"frequency", "threshold", "range", "mode"}, {}};
    case EffectType::hardLimiter:
        return {std::make_unique<tambrel::LimiterDevice>(), {"gain", "ceiling", "release"}, {}};
    // A mix of 35 % reaches the device as 0.35, while the decay with its factor 1 arrives
    // unchanged.
    case EffectType::reverb:
        return {std::make_unique<tambrel::ReverbDevice>(),
                {"mode", "size", "decay", "preDelay", "damping", "lowCut", "mix"},
                {1.0f, kPercent, 1.0f, 1.0f, 1.0f, 1.0f, kPercent}};
    case EffectType::delay:
        return {std::make_unique<tambrel::DelayDevice>(),
                {"timeMs", "feedback", "pingPong", "lowCut", "highCut", "mix"},
                {1.0f, kPercent, 1.0f, 1.0f, 1.0f, kPercent}};
    case EffectType::chorusFlanger:
        return {std::make_unique<tambrel::ChorusDevice>(),
                {"mode", "rate", "depth", "delay", "feedback", "mix"},
                {1.0f, 1.0f, kPercent, 1.0f, kPercent, kPercent}};
    case EffectType::phaser:
        return {std::make_unique<tambrel::PhaserDevice>(),
                {"stages", "rate", "depth", "frequency", "feedback", "mix"},
                {1.0f, 1.0f, kPercent, 1.0f, kPercent, kPercent}};
    case EffectType::saturation:
        return {std::make_unique<tambrel::SaturatorDevice>(),
                {"type", "drive", "tone", "output", "mix"},
                {1.0f, 1.0f, 1.0f, 1.0f, kPercent}};
    case EffectType::noiseGate:
        return {std::make_unique<tambrel::GateDevice>(), {"threshold", "attack", "hold", "release", "floor"}, {}};
    default:
        return {};
    }
}

} // namespace

bool TambrelFx::handles(std::uint32_t kind)
{
    // The bound is tested first because a shift by 64 or more is undefined.
    return kind < kKindCount && (kHandled >> kind & 1u) != 0;
}

std::unique_ptr<TambrelFx> TambrelFx::create(std::uint32_t kind)
{
    if (!handles(kind))
        return nullptr;
    return std::make_unique<TambrelFx>(kind);
}

TambrelFx::TambrelFx(std::uint32_t kind) : kind_(kind)
{
    float* none[2] = {nullptr, nullptr};
    view_.referTo(none, 2, 0);
    Mapping mapping = mappingFor(kind);
    device_ = std::move(mapping.device);
    if (device_ == nullptr)
        return;
    if (static_cast<EffectType>(kind) == EffectType::delay)
        // "Time" drives the millisecond time, which only counts with tempo sync off.
        tambrel::params::setPlainValue(*device_->getParameter("sync"), 0.0f);
    // Looked up by name just once, so that the audio thread needs no string search.
    for (const char* id : mapping.ids)
        deviceParams_.push_back(device_->getParameter(id));
    scales_ = std::move(mapping.scales);
    // NaN stands for never written: it equals no number, so the first `write` reaches the device
    // whatever its own default is.
    lastValues_.assign(deviceParams_.size(), std::numeric_limits<float>::quiet_NaN());
}

// Defined here, where `EffectBase` is a complete type; the header only declares it, and the
// unique_ptr needs the whole type to delete it.
TambrelFx::~TambrelFx() = default;

void TambrelFx::prepare(double sampleRate)
{
    sampleRate_ = sampleRate;
    if (device_ == nullptr)
        return;
    device_->sampleRate = sampleRate;
    device_->blockSize = kBlockSize;
    device_->prepareToPlay(sampleRate, kBlockSize);
}

void TambrelFx::reset()
{
    // At an unchanged rate and block size the devices keep their buffers and only clear them.
    if (device_ != nullptr && sampleRate_ > 0)
        device_->prepareToPlay(sampleRate_, kBlockSize);
}

int TambrelFx::latencySamples() const
{
    return device_ != nullptr ? device_->getLatency() : 0;
}

void TambrelFx::write(std::size_t index, double value)
{
    if (index < scales_.size())
        value *= scales_[index];
    const auto f = static_cast<float>(value);
    float& last = lastValues_[index];
    // Compared after scaling and narrowing, so doubles that round to the same float cause no
    // second device update.
    if (f != last || std::isnan(f) || std::isnan(last)) {
        last = f;
        tambrel::params::setPlainValue(*deviceParams_[index], f);
    }
}

void TambrelFx::process(float* left, float* right, int numSamples, const std::vector<Param>& params,
                        std::int64_t frame)
{
    if (device_ == nullptr)
        return;
    // One evaluation serves the whole call, even when it is split below; with no parameters the
    // device keeps its last values.
    if (!deviceParams_.empty() && !params.empty()) {
        double first = params[0].valueAt(frame);
        // An amount of 50 asks for 20 dB, and 150 is clamped to 100 and so gives 40 dB.
        if (static_cast<EffectType>(kind_) == EffectType::deNoise)
            first = static_cast<float>(std::clamp(first, 0.0, 100.0)) * kAmountToReduction;
        write(0, first);
        const std::size_t count = std::min(params.size(), deviceParams_.size());
        for (std::size_t i = 1; i < count; ++i)
            write(i, params[i].valueAt(frame));
    }
    // The devices were promised blocks of at most kBlockSize; a longer call goes through in pieces.
    for (int at = 0; at < numSamples; at += kBlockSize) {
        float* channels[2] = {left + at, right + at};
        view_.referTo(channels, 2, static_cast<std::size_t>(std::min(kBlockSize, numSamples - at)));
        device_->processBlock(view_, events_);
    }
}

} // namespace lirvo
