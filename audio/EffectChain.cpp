/*
 * Turns a list of effects into stages that own their processors, then runs audio through those
 * stages in place, block by block. The processors are created when the chain is built and keep
 * their state from one block to the next; a block that breaks the sequence resets them. Copies of
 * a stage share its processor through the shared pointers, so they also share that state. Gain, EQ
 * and compressor values are bounded on their way in, while devices receive the raw parameters and
 * the frame. Audio can go through a single chain, or through up to four chains in step, where
 * matching stages are computed together.
 */
#include "audio/EffectChain.h"

#include "model/catalogue/EffectCatalogue.h"

#include <algorithm>
#include <cmath>

namespace lirvo {

namespace {

DeviceFactory& deviceFactory()
{
    // Built on first use and empty until a factory is set; returning a reference lets the setter
    // and `makeDevice` work on the same object.
    static DeviceFactory factory;
    return factory;
}

// May return null when the installed factory does; `buildEffectChain` copes with that.
std::unique_ptr<TambrelFx> makeDevice(std::uint32_t kind)
{
    if (const auto& factory = deviceFactory())
        return factory(kind);
    return TambrelFx::create(kind);
}

// A parameter as the catalogue bounds it: a value that is not finite (from a damaged file or an agent)
// is the default, and one outside the range its nearer end, so no setting turns the samples into
// infinities.
double at(const ChainStage& stage, std::size_t i, std::int64_t frame)
{
    // An index beyond the catalogue's list has no range: its fallback is 0 and its value is
    // returned unclamped.
    const std::vector<ParamInfo>& info = effectInfo(stage.type).params;
    const double fallback = i < info.size() ? info[i].defaultValue : 0.0;
    const double value = i < stage.params.size() ? stage.params[i].valueAt(frame) : fallback;
    // This must come before the clamp: NaN compares false with both bounds and would pass straight
    // through it, and an infinity would become a range end instead of the default.
    if (!std::isfinite(value))
        return fallback;
    return i < info.size() ? std::clamp(value, info[i].min, info[i].max) : value;
}

void multiply(float* left, float* right, std::int32_t count, float g)
{
    for (std::int32_t i = 0; i < count; ++i) {
        left[i] *= g;
        right[i] *= g;
    }
}

} // namespace

// Affects chains built afterwards; stages that already exist keep the device they have.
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
        // Gain needs no processor, but without this empty branch it would reach the final `else`
        // and be dropped.
        if (effect.type == EffectType::gain) {
        } else if (effect.type == EffectType::parametricEq) {
            stage.eq = std::make_shared<dsp::ParametricEq>();
            stage.eq->sampleRate = sampleRate;
        } else if (effect.type == EffectType::dynamics) {
            stage.compressor = std::make_shared<dsp::Compressor>();
            stage.compressor->sampleRate = sampleRate;
        } else if (TambrelFx::handles(kind)) {
            // With a null device the stage is still added, without a processor: `runStage` then
            // leaves the samples alone and `chainLatency` skips it.
            if (auto device = makeDevice(kind)) {
                device->prepare(sampleRate);
                stage.device = std::move(device);
            }
        } else {
            // Skipped effects leave no gap, so a stage's index can differ from its effect's index
            // in `effects`.
            continue;
        }
        stage.params = effect.params;
        chain.push_back(std::move(stage));
    }
    return chain;
}

namespace {

// The values are matched by position, so parameters 0 to 6 must stay in the order of the
// `EqSettings` members.
dsp::EqSettings eqSettings(const ChainStage& s, std::int64_t frame)
{
    return {at(s, 0, frame), at(s, 1, frame), at(s, 2, frame), at(s, 3, frame),
            at(s, 4, frame), at(s, 5, frame), at(s, 6, frame)};
}

// Also positional: parameters 0 to 4 are threshold, ratio, attack, release and makeup.
dsp::CompressorSettings compressorSettings(const ChainStage& s, std::int64_t frame)
{
    return {at(s, 0, frame), at(s, 1, frame), at(s, 2, frame), at(s, 3, frame), at(s, 4, frame), 6.0};
}

// Gets the stage's equaliser ready for one block. In a continuous run its state and rate are left
// as they are, so a new rate takes effect at the next break.
dsp::ParametricEq& startEq(ChainStage& stage, bool continuous, double sampleRate)
{
    dsp::ParametricEq& eq = *stage.eq;
    if (!continuous) {
        eq.sampleRate = sampleRate;
        eq.reset();
    }
    return eq;
}

dsp::Compressor& startCompressor(ChainStage& stage, bool continuous, double sampleRate)
{
    dsp::Compressor& compressor = *stage.compressor;
    if (!continuous) {
        compressor.sampleRate = sampleRate;
        compressor.envelopeDb = 0.0f;
    }
    return compressor;
}

// Gain is recognised by its type and the others by which processor is set; a stage matching
// neither changes nothing. Parameters are read once, at `frame`, and hold for the whole block.
void runStage(ChainStage& stage, float* left, float* right, std::int32_t count, bool continuous, double sampleRate,
              std::int64_t frame)
{
    const auto& p = stage.params;
    if (stage.type == EffectType::gain) {
        // Decibels become an amplitude factor: -20 dB gives 10^(-20/20) = 0.1.
        const double db = at(stage, 0, frame);
        if (db != 0.0) // 0 dB leaves the samples bit for bit
            multiply(left, right, count, static_cast<float>(std::pow(10.0, db / 20.0)));
    } else if (stage.eq != nullptr) {
        startEq(stage, continuous, sampleRate).process(left, right, count, eqSettings(stage, frame));
    } else if (stage.compressor != nullptr) {
        startCompressor(stage, continuous, sampleRate).process(left, right, count, compressorSettings(stage, frame));
    } else if (stage.device != nullptr) {
        TambrelFx& device = *stage.device;
        // Returns before the reset, so a device at another rate keeps its state untouched.
        if (device.sampleRate() != sampleRate)
            return;
        if (!continuous)
            device.reset();
        device.process(left, right, count, p, frame);
    }
}

} // namespace

// An empty block returns before any stage runs, so a break flagged on it resets nothing; the next
// block with samples must carry the flag itself.
void processChain(ChainStage* first, ChainStage* last, float* left, float* right, std::int32_t count,
                  bool continuous, double sampleRate, std::int64_t frame)
{
    // No filter can be designed for a rate that is not a positive number: the block passes unchanged.
    if (count <= 0 || !(sampleRate > 0.0) || !std::isfinite(sampleRate))
        return;
    // Each stage reads what the one before it wrote into the same buffers, so the order affects
    // the sound.
    for (ChainStage* stage = first; stage != last; ++stage)
        runStage(*stage, left, right, count, continuous, sampleRate, frame);
}

void processChains(const ChainRun* runs, int count, std::int32_t frames, double sampleRate, std::int64_t frame)
{
    if (frames <= 0 || count <= 0 || !(sampleRate > 0.0) || !std::isfinite(sampleRate))
        return;
    // The index arrays below hold `kMaxChainGroup` entries; runs beyond that number are not
    // processed.
    count = std::min(count, kMaxChainGroup);
    // The chains share nothing, so stage k of one may run beside stage k of the others: equalisers and
    // compressors in fours or pairs, anything else alone.
    std::size_t longest = 0;
    for (int c = 0; c < count; ++c)
        longest = std::max(longest, runs[c].chain->size());
    // Stage k is finished in each chain before k + 1 starts, which keeps the effect order within a
    // chain even though chains are interleaved.
    for (std::size_t k = 0; k < longest; ++k) {
        // These hold run indices, not stages; `ne + nc` cannot exceed `count`, as a stage goes
        // into at most one list.
        int eqs[kMaxChainGroup], compressors[kMaxChainGroup];
        int ne = 0, nc = 0;
        for (int c = 0; c < count; ++c) {
            const ChainRun& run = runs[c];
            // A shorter chain is already finished and sits out the remaining rounds.
            if (k >= run.chain->size())
                continue;
            ChainStage& stage = (*run.chain)[k];
            if (stage.eq != nullptr)
                eqs[ne++] = c;
            else if (stage.compressor != nullptr)
                compressors[nc++] = c;
            else
                runStage(stage, run.left, run.right, frames, run.continuous, sampleRate, frame);
        }
        const auto stageOf = [&](int c) -> ChainStage& { return (*runs[c].chain)[k]; };
        int e = 0;
        // Four is the most there can be, so after this branch the pair loop and the single case
        // below have nothing left.
        if (ne == 4) {
            dsp::ParametricEq* units[4];
            dsp::EqSettings settings[4];
            float* left[4];
            float* right[4];
            for (int i = 0; i < 4; ++i) {
                const ChainRun& run = runs[eqs[i]];
                ChainStage& stage = stageOf(eqs[i]);
                units[i] = &startEq(stage, run.continuous, sampleRate);
                settings[i] = eqSettings(stage, frame);
                left[i] = run.left;
                right[i] = run.right;
            }
            dsp::ParametricEq::processFour(units, settings, left, right, frames);
            e = 4;
        }
        // With three equalisers, this takes entries 0 and 1, then stops at e = 2 because 2 + 1 < 3
        // fails, and entry 2 runs alone below.
        for (; e + 1 < ne; e += 2) {
            const ChainRun& a = runs[eqs[e]];
            const ChainRun& b = runs[eqs[e + 1]];
            ChainStage& sa = stageOf(eqs[e]);
            ChainStage& sb = stageOf(eqs[e + 1]);
            // C++ does not fix the order in which these arguments are evaluated. That is harmless
            // here: the settings come from the parameters alone, and each start call touches a
            // different equaliser.
            dsp::ParametricEq::processPair(startEq(sa, a.continuous, sampleRate), eqSettings(sa, frame), a.left,
                                           a.right, startEq(sb, b.continuous, sampleRate),
                                           eqSettings(sb, frame), b.left, b.right, frames);
        }
        if (e < ne)
            runStage(stageOf(eqs[e]), runs[eqs[e]].left, runs[eqs[e]].right, frames, runs[eqs[e]].continuous,
                     sampleRate, frame);
        // Same split as for the equalisers. Two of each in one round, for example, make one EQ
        // pair and one compressor pair.
        int q = 0;
        if (nc == 4) {
            dsp::Compressor* units[4];
            dsp::CompressorSettings settings[4];
            float* left[4];
            float* right[4];
            for (int i = 0; i < 4; ++i) {
                const ChainRun& run = runs[compressors[i]];
                ChainStage& stage = stageOf(compressors[i]);
                units[i] = &startCompressor(stage, run.continuous, sampleRate);
                settings[i] = compressorSettings(stage, frame);
                left[i] = run.left;
                right[i] = run.right;
            }
            dsp::Compressor::processFour(units, settings, left, right, frames);
            q = 4;
        }
        for (; q + 1 < nc; q += 2) {
            const ChainRun& a = runs[compressors[q]];
            const ChainRun& b = runs[compressors[q + 1]];
            ChainStage& sa = stageOf(compressors[q]);
            ChainStage& sb = stageOf(compressors[q + 1]);
            dsp::Compressor::processPair(startCompressor(sa, a.continuous, sampleRate),
                                         compressorSettings(sa, frame), a.left, a.right,
                                         startCompressor(sb, b.continuous, sampleRate),
                                         compressorSettings(sb, frame), b.left, b.right, frames);
        }
        // `runStage` does its own start step, so the leftover compressor must not be started
        // beforehand.
        if (q < nc)
            runStage(stageOf(compressors[q]), runs[compressors[q]].left, runs[compressors[q]].right, frames,
                     runs[compressors[q]].continuous, sampleRate, frame);
    }
}

int chainLatency(const std::vector<ChainStage>& chain, double sampleRate)
{
    int total = 0;
    // Uses the same rate test as `runStage`, so a device that is passed over adds no delay. A
    // negative report counts as 0 and cannot cancel another device's latency: 64 and -10 give 64,
    // not 54.
    for (const ChainStage& stage : chain)
        if (stage.device != nullptr && stage.device->sampleRate() == sampleRate)
            total += std::max(0, stage.device->latencySamples());
    return total;
}

} // namespace lirvo
