#pragma once

#include "model/records/Sequence.h"

#include <complex>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Lining up clips recorded at the same time by different devices, by their sound: each clip's sound is
// reduced to a loudness envelope, and the other clips' envelopes are cross-correlated with the reference's.
namespace lirvo {

class MediaPool;
struct AudioData;

// Envelope points per second of source audio, whatever the file's rate.
inline constexpr double kEnvelopeRate = 200.0;

struct SyncMatch {
    double offset = 0.0;      // seconds the other clip's in point lies after the reference's
    double peak = 0.0;        // standard deviations the best score stands above the mean score
    double correlation = 0.0; // Pearson coefficient of the envelopes at the best lag
    bool valid = false;
};

struct SyncMove {
    std::int32_t clipId = 0;
    std::int64_t delta = 0; // frames added to the clip's start
    double peak = 0.0;

    bool operator==(const SyncMove&) const = default;
};

struct SyncPlan {
    std::int32_t referenceId = 0; // 0 when nothing could be done
    std::vector<SyncMove> moves;  // in candidate order
    std::vector<std::string> messages; // "<clip name>: <reason>" per skipped clip
    std::int64_t shift = 0;       // frames everything moves later so that no clip starts before frame 0
};

// An unscaled radix-2 transform in place, both ways. A length that is not a power of two, or below 2, is
// left alone.
void fftInPlace(std::vector<std::complex<float>>& data, bool inverse);

// The loudness envelope of the source seconds start..end, at most maxLength seconds from the start:
// kEnvelopeRate points a second, each the log10 mean square of its hop less the mean of the last 100
// points. Empty when the audio is too short. Hop i begins at round(i R / 200) samples, so that rates that
// are not multiples of 200 keep exactly 200 points a second.
std::vector<float> audioEnvelope(const AudioData& audio, double start, double end, double maxLength);

// The lag of `other` against `reference` whose correlation stands out most, with `rate` envelope points a
// second (also the smallest overlap, in points).
SyncMatch correlateEnvelopes(const std::vector<float>& reference, const std::vector<float>& other, double rate);

// Why the clip cannot take part, or empty text.
std::string syncExclusion(const MediaPool& pool, const Clip& clip);

void logSyncLine(std::string_view clipName, std::string_view referenceName, std::size_t clipPoints,
                 std::size_t referencePoints, const SyncMatch& match);

// What to move so that the selected audio clips line up with the first of them (by track, then start).
SyncPlan synchronizeClips(const Sequence& sequence, const MediaPool& pool, const std::vector<std::int32_t>& selectedIds);

// Moves the clips of the plan; how many are now in sync. Each clip moves at most once: a clip that already
// moved with a linked clip counts as in sync when the amounts agree.
std::int32_t applySyncPlan(Sequence& sequence, const SyncPlan& plan);

} // namespace lirvo
