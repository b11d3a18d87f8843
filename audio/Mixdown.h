#pragma once

#include "audio/LoudnessMeter.h"
#include "audio/MixSnapshot.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace lirvo {

class MediaPool;

namespace mix {

// The mixdown's result word for a stop by the cancel flag; not a user text.
inline constexpr const char* kCancelledWord = "cancelled";
// The words of a failed write of a sound file, "{}" for the reason; a movie's mixdown says it in its own.
inline constexpr const char* kWavWriteFailure = "Could not write WAV: {}";
// Samples rendered per block of a mixdown or a loudness pass.
inline constexpr std::int32_t kMixdownBlock = 4096;

// The number of samples a frame range spans at the sequence's audio rate, halves rounded away from zero;
// 0 for an empty or reversed range.
std::int64_t mixdownSampleCount(const Sequence& sequence, std::int64_t firstFrame, std::int64_t endFrame);

// Integrated loudness and peaks of the mix of [firstFrame, endFrame). A set cancel flag ends the pass
// early with what was measured so far.
dsp::LoudnessResult measureMixLoudness(const Sequence& sequence, const MediaPool& pool, std::int64_t firstFrame,
                                       std::int64_t endFrame, const SequenceMap* sequences,
                                       const std::atomic<bool>* cancel);
dsp::LoudnessResult measureMixLoudness(const Sequence& sequence, const AudioLookup& audio, std::int64_t firstFrame,
                                       std::int64_t endFrame, const SequenceMap* sequences,
                                       const std::atomic<bool>* cancel);

// The gain that brings a measured mix to `targetLufs` without its true peak passing `ceilingDb`; 1 for a
// mix that no block of passes the gates.
float loudnessGain(const dsp::LoudnessResult& measured, double targetLufs, double ceilingDb);

// Writes the mix of [firstFrame, endFrame) as a 24-bit stereo file at the sequence's audio rate, in the
// format of the target's extension, normalised when `targetLufs` is not 0. The file is written beside the
// target and moved onto it only when complete, so a failed or cancelled mixdown leaves whatever was at the
// target untouched and nothing else behind. Empty on success, kCancelledWord, or an error text; a write
// that fails is told in the words of `writeFailure` (translated) with the reason.
std::string mixdownToWav(const Sequence& sequence, const MediaPool& pool, std::int64_t firstFrame,
                         std::int64_t endFrame, const std::string& target, const SequenceMap* sequences,
                         const std::atomic<bool>* cancel, const std::function<void(double)>& progress,
                         double targetLufs, double ceilingDb, const char* writeFailure = kWavWriteFailure);
std::string mixdownToWav(const Sequence& sequence, const AudioLookup& audio, std::int64_t firstFrame,
                         std::int64_t endFrame, const std::string& target, const SequenceMap* sequences,
                         const std::atomic<bool>* cancel, const std::function<void(double)>& progress,
                         double targetLufs, double ceilingDb, const char* writeFailure = kWavWriteFailure);

} // namespace mix
} // namespace lirvo
