/*
 * Renders a frame range of a sequence offline, block by block, either into a loudness meter or
 * into a sound file. The public overloads wrap their audio source in a maker that builds a mix
 * snapshot for a given sample rate, so measuring and writing share one block loop. A normalised
 * mixdown walks the range twice: the first pass yields the gain, the second renders again from a
 * newly requested snapshot and applies it. The cancel flag is polled between blocks, and the
 * target is replaced only after the writer has finished.
 */
#include "audio/Mixdown.h"

#include "audio/ReplacedFile.h"
#include "media/MediaPool.h"
#include "model/io/GivenFile.h"
#include "model/io/Translate.h"
#include "pelorin/formats/AudioFormatManager.h"

#include <algorithm>
#include <cmath>
#include <xmmintrin.h>

namespace lirvo::mix {

namespace {

using SnapshotMaker = std::function<std::shared_ptr<MixSnapshot>(double sampleRate)>;

// The two block buffers, aligned for the vector units, allocated once per pass.
struct MixBlock {
    alignas(32) float left[kMixdownBlock];
    alignas(32) float right[kMixdownBlock];
};

bool isCancelled(const std::atomic<bool>* cancel) { return cancel != nullptr && cancel->load(); }

// Walks the blocks of a range, rendering each into `block` and handing it to `use`, which returns false to
// stop. Returns false when `use` stopped it.
template <typename Use>
bool forEachBlock(const Sequence& sequence, const SnapshotMaker& make, std::int64_t firstFrame, std::int64_t endFrame,
                  MixBlock& block, Use&& use)
{
    // `make` must not return null. An `fps` of 0 makes `total` 0, so the loop never uses the `t0`
    // divided by it.
    const double rate = sequence.audioRate;
    const std::int64_t total = mixdownSampleCount(sequence, firstFrame, endFrame);
    const double t0 = static_cast<double>(firstFrame) / sequence.fps;
    auto snapshot = make(rate);
    // Must be set before the first block renders.
    snapshot->offline = true;
    for (std::int64_t offset = 0; offset < total; offset += kMixdownBlock) {
        // The last block may be short: 10000 samples come as 4096, 4096 and 1808.
        const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(total - offset, kMixdownBlock));
        // Both buffers are reused, so they are cleared whole to keep the previous block out of
        // this one.
        std::fill(std::begin(block.left), std::end(block.left), 0.0f);
        std::fill(std::begin(block.right), std::end(block.right), 0.0f);
        // The start time is worked out from the sample offset each time, not summed up, so
        // rounding does not build up over a long range. The 1.0 is forward playback at normal
        // speed; the null asks for no track peaks.
        renderMix(*snapshot, t0 + static_cast<double>(offset) / rate, 1.0, n, rate, block.left, block.right, nullptr);
        if (!use(offset, n, total))
            return false;
    }
    return true;
}

dsp::LoudnessResult measure(const Sequence& sequence, const SnapshotMaker& make, std::int64_t firstFrame,
                            std::int64_t endFrame, const std::atomic<bool>* cancel)
{
    dsp::LoudnessMeter meter;
    meter.prepare(sequence.audioRate);
    // An already cancelled pass returns before a snapshot is built.
    if (isCancelled(cancel))
        return meter.result();
    auto block = std::make_unique<MixBlock>();
    // The result of the walk can be ignored: stopped or not, the meter holds what was processed.
    // The flag is read after a block has been metered, so that block still counts.
    forEachBlock(sequence, make, firstFrame, endFrame, *block, [&](std::int64_t, std::int32_t n, std::int64_t) {
        meter.process(block->left, block->right, n);
        return !isCancelled(cancel);
    });
    return meter.result();
}

void applyGain(float* samples, std::int32_t count, float gain)
{
    // std::clamp four at a time: max and min keep the sample where they compare false, NaN included.
    const __m128 g = _mm_set1_ps(gain), low = _mm_set1_ps(-1.0f), high = _mm_set1_ps(1.0f);
    // Rounds down to a multiple of 4; for 1811 samples the vector loop takes 1808 and the scalar
    // loop the last 3.
    const std::int32_t whole = count & ~3;
    for (std::int32_t i = 0; i < whole; i += 4)
        _mm_storeu_ps(samples + i, _mm_min_ps(high, _mm_max_ps(low, _mm_mul_ps(_mm_loadu_ps(samples + i), g))));
    for (std::int32_t i = whole; i < count; ++i)
        samples[i] = std::clamp(samples[i] * gain, -1.0f, 1.0f);
}

std::string mixdown(const Sequence& sequence, const SnapshotMaker& make, std::int64_t firstFrame, std::int64_t endFrame,
                    const std::string& target, const std::atomic<bool>* cancel,
                    const std::function<void(double)>& progress, double targetLufs, double ceilingDb,
                    const char* writeFailure)
{
    float gain = 1.0f;
    // Exactly 0 turns normalising off. The gain then stays 1, but samples are still clamped to
    // [-1, 1] on writing.
    if (targetLufs != 0.0) {
        const dsp::LoudnessResult measured = measure(sequence, make, firstFrame, endFrame, cancel);
        // A cancelled measurement covers only part of the range, so no gain may be derived from
        // it.
        if (isCancelled(cancel))
            return kCancelledWord;
        gain = loudnessGain(measured, targetLufs, ceilingDb);
    }

    pelorin::AudioFormatManager formats;
    formats.addDefaultFormats();
    pelorin::AudioWriterOptions options;
    options.sampleRate = sequence.audioRate;
    options.numChannels = 2;
    options.bitsPerSample = 24;
    // Declared before `writer`, so on an early return the writer is destroyed first, and the file
    // it writes to after it.
    ReplacedFile file(target);
    auto opened = file.openAudioWriter(formats, options);
    if (!opened)
        return trFormat("Could not write WAV: {}", opened.error());
    auto writer = opened.take();

    auto block = std::make_unique<MixBlock>();
    std::string failure;
    const bool complete =
        forEachBlock(sequence, make, firstFrame, endFrame, *block, [&](std::int64_t offset, std::int32_t n, std::int64_t total) {
            if (isCancelled(cancel)) {
                failure = kCancelledWord;
                return false;
            }
            applyGain(block->left, n, gain);
            applyGain(block->right, n, gain);
            const float* channels[2] = {block->left, block->right};
            if (!writer->write(channels, n)) {
                failure = trFormat(writeFailure, writeFailureReason(file.failure()));
                return false;
            }
            // Reports where the block just written began, so values start at 0 and stay below 1;
            // the caller learns of completion from the return.
            if (progress)
                progress(static_cast<double>(offset) / static_cast<double>(std::max<std::int64_t>(total, 1)));
            return true;
        });
    // An empty range renders no block, so the flag is read once more before the file is committed.
    if (complete && isCancelled(cancel))
        failure = kCancelledWord;
    if (!failure.empty())
        return failure; // the unfinished file goes with `file`
    const bool finished = writer->finish();
    // The writer is released before the commit, so nothing still writes to the file when it is
    // moved. A failed finish skips the commit altogether.
    writer.reset();
    if (!finished || !file.commit())
        return file.failure() != 0 ? trFormat(writeFailure, writeFailureReason(file.failure())) : tr("Could not close WAV");
    return {};
}

// The maker holds references to `sequence` and `pool`, so it must not outlive them; the callers
// below use it up within a single call.
SnapshotMaker fromPool(const Sequence& sequence, const MediaPool& pool, const SequenceMap* sequences)
{
    return [&sequence, &pool, sequences](double rate) { return buildMixSnapshot(sequence, pool, sequences, rate); };
}

SnapshotMaker fromLookup(const Sequence& sequence, const AudioLookup& audio, const SequenceMap* sequences)
{
    return [&sequence, &audio, sequences](double rate) { return buildMixSnapshot(sequence, audio, sequences, rate); };
}

} // namespace

std::int64_t mixdownSampleCount(const Sequence& sequence, std::int64_t firstFrame, std::int64_t endFrame)
{
    // Written as a negation so that a NaN `fps` also gives 0.
    if (!(sequence.fps > 0.0) || endFrame <= firstFrame)
        return 0;
    // Frames 50 to 100 at 25 fps span 4 - 2 = 2 seconds, which is 96000 samples at 48000 Hz.
    const double span = static_cast<double>(endFrame) / sequence.fps - static_cast<double>(firstFrame) / sequence.fps;
    return std::max<std::int64_t>(0, std::llround(static_cast<double>(sequence.audioRate) * span));
}

float loudnessGain(const dsp::LoudnessResult& measured, double targetLufs, double ceilingDb)
{
    // Catches NaN and minus infinity as well as very quiet mixes, which would otherwise get an
    // enormous gain.
    if (!(measured.integrated > -70.0))
        return 1.0f;
    // The smaller of the two allowances wins. At -20 LUFS with a true peak of -3 dB, a target of
    // -14 and a ceiling of -1 allow 6 and 2 dB; 2 dB gives a gain of about 1.26, short of the
    // target. A negative result turns the mix down.
    const double db = std::min(ceilingDb - measured.truePeak, targetLufs - measured.integrated);
    return static_cast<float>(std::pow(10.0, db / 20.0));
}

dsp::LoudnessResult measureMixLoudness(const Sequence& sequence, const MediaPool& pool, std::int64_t firstFrame,
                                       std::int64_t endFrame, const SequenceMap* sequences,
                                       const std::atomic<bool>* cancel)
{
    return measure(sequence, fromPool(sequence, pool, sequences), firstFrame, endFrame, cancel);
}

dsp::LoudnessResult measureMixLoudness(const Sequence& sequence, const AudioLookup& audio, std::int64_t firstFrame,
                                       std::int64_t endFrame, const SequenceMap* sequences,
                                       const std::atomic<bool>* cancel)
{
    return measure(sequence, fromLookup(sequence, audio, sequences), firstFrame, endFrame, cancel);
}

std::string mixdownToWav(const Sequence& sequence, const MediaPool& pool, std::int64_t firstFrame,
                         std::int64_t endFrame, const std::string& target, const SequenceMap* sequences,
                         const std::atomic<bool>* cancel, const std::function<void(double)>& progress,
                         double targetLufs, double ceilingDb, const char* writeFailure)
{
    return mixdown(sequence, fromPool(sequence, pool, sequences), firstFrame, endFrame, target, cancel, progress,
                   targetLufs, ceilingDb, writeFailure);
}

std::string mixdownToWav(const Sequence& sequence, const AudioLookup& audio, std::int64_t firstFrame,
                         std::int64_t endFrame, const std::string& target, const SequenceMap* sequences,
                         const std::atomic<bool>* cancel, const std::function<void(double)>& progress,
                         double targetLufs, double ceilingDb, const char* writeFailure)
{
    return mixdown(sequence, fromLookup(sequence, audio, sequences), firstFrame, endFrame, target, cancel, progress,
                   targetLufs, ceilingDb, writeFailure);
}

} // namespace lirvo::mix
