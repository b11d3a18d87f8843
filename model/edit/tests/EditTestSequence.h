#pragma once

#include "model/edit/EditRules.h"
#include "model/records/Sequence.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace lirvo::test {

constexpr TrackRef kV1{TrackType::video, 0};
constexpr TrackRef kV2{TrackType::video, 1};
constexpr TrackRef kA1{TrackType::audio, 0};
constexpr TrackRef kA2{TrackType::audio, 1};

// A clip with a source of `srcLen` seconds (0 = none), starting to show at `in`.
inline Clip makeClip(Sequence& sequence, std::int64_t start, std::int64_t dur, double in = 0.0, double srcLen = 0.0,
                     ClipKind kind = ClipKind::video)
{
    Clip clip = sequence.newClip(kind);
    clip.start = start;
    clip.dur = dur;
    clip.in = in;
    clip.srcLen = srcLen;
    return clip;
}

// Puts the clip on the track as it is (no clearing) and returns its id.
inline std::int32_t put(Sequence& sequence, TrackRef ref, Clip clip)
{
    const std::int32_t id = clip.id;
    Track& track = *sequence.track(ref);
    track.clips.push_back(std::move(clip));
    track.sortClips();
    return id;
}

inline std::int32_t put(Sequence& sequence, TrackRef ref, std::int64_t start, std::int64_t dur, double in = 0.0,
                        double srcLen = 0.0)
{
    const ClipKind kind = edit::normalKind(ref.kind) == TrackType::audio ? ClipKind::audio : ClipKind::video;
    return put(sequence, ref, makeClip(sequence, start, dur, in, srcLen, kind));
}

// The spans (start, end) of a track's clips in list order.
inline std::vector<std::pair<std::int64_t, std::int64_t>> spans(const Sequence& sequence, TrackRef ref)
{
    std::vector<std::pair<std::int64_t, std::int64_t>> result;
    for (const Clip& clip : sequence.track(ref)->clips)
        result.emplace_back(clip.start, edit::clipEnd(clip));
    return result;
}

using Spans = std::vector<std::pair<std::int64_t, std::int64_t>>;

// Source seconds of `frames` frames at 30 fps and speed 1.
constexpr double framesAt30(std::int64_t frames) { return static_cast<double>(frames) / 30.0; }

} // namespace lirvo::test
