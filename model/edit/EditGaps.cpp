/*
 * Finds the empty span around a frame, closes such a span, and deletes clips with an optional
 * ripple. Both closing paths first collect the tracks that may move, judged by their locks and by
 * whether the span is empty on them, then pass them to one rippleShift call with a negative
 * distance.
 */
#include "model/edit/EditGaps.h"

#include "model/edit/EditPlacement.h"

#include <algorithm>
#include <limits>

namespace lirvo::edit {
namespace {

// Whether a clip of the track lies in any frame of the span.
bool occupies(const Track& track, std::int64_t from, std::int64_t to)
{
    // Ends are exclusive: for the span 10 to 20, a clip ending at 10 or starting at 20 does not
    // count.
    return std::any_of(track.clips.begin(), track.clips.end(),
                       [&](const Clip& clip) { return clip.start < to && clipEnd(clip) > from; });
}

// A span left by a deleted clip.
struct RemovedSpan {
    TrackRef track;
    std::int64_t start = 0;
    std::int64_t end = 0;
};

} // namespace

std::optional<std::pair<std::int64_t, std::int64_t>> gapAt(const Sequence& sequence, TrackRef ref, std::int64_t frame)
{
    const Track* track = sequence.track(ref);
    if (track == nullptr || track->clipAt(frame) != nullptr)
        return std::nullopt;
    std::int64_t gapStart = 0;
    std::int64_t gapEnd = std::numeric_limits<std::int64_t>::max();
    bool followed = false;
    // Taking the latest end and the earliest start makes the result independent of clip order.
    // With clips at 0 to 10 and 25 to 30, frame 12 gives 10 and 25.
    for (const Clip& clip : track->clips) {
        if (clipEnd(clip) <= frame)
            gapStart = std::max(gapStart, clipEnd(clip));
        if (clip.start > frame) {
            gapEnd = std::min(gapEnd, clip.start);
            followed = true;
        }
    }
    // The empty space after the last clip is not a gap.
    if (!followed)
        return std::nullopt;
    return std::pair{gapStart, gapEnd};
}

bool closeGap(Sequence& sequence, TrackRef ref, std::int64_t gapStart, std::int64_t gapEnd)
{
    const Track* gapTrack = sequence.track(ref);
    // The order matters: the null check must come before the track is read.
    if (gapTrack == nullptr || gapStart >= gapEnd || gapTrack->locked || occupies(*gapTrack, gapStart, gapEnd))
        return false;
    std::vector<TrackRef> shifted;
    for (const TrackRef other : allTrackRefs(sequence)) {
        const Track* track = sequence.track(other);
        const bool follows = track->syncLock && !track->locked && !occupies(*track, gapStart, gapEnd);
        // The gap's own track moves even without a sync lock, as its lock and emptiness were
        // checked above.
        if (sameTrack(other, ref) || follows)
            shifted.push_back(other);
    }
    // For a gap from 10 to 25 the shift is -15, applied from frame 25 on.
    rippleShift(sequence, gapEnd, saturatingSub(gapStart, gapEnd), shifted);
    return true;
}

void deleteClips(Sequence& sequence, const std::vector<std::int32_t>& clipIds, bool ripple)
{
    std::vector<RemovedSpan> spans;
    for (const std::int32_t id : clipIds) {
        // Looked up afresh for each id, since an erase changes the indexes behind it. An id listed
        // twice is not found the second time.
        const ClipSlot slot = findSlot(sequence, id);
        if (!slot)
            continue;
        // The span is recorded before the erase, after which the slot no longer refers to this
        // clip.
        spans.push_back(RemovedSpan{slot.ref, slot.clip().start, clipEnd(slot.clip())});
        slot.track->clips.erase(slot.track->clips.begin() + static_cast<std::ptrdiff_t>(slot.index));
    }
    if (!ripple || spans.empty())
        return;

    // Latest first, so that closing one span leaves the frames of the earlier ones where they were.
    std::stable_sort(spans.begin(), spans.end(),
                     [](const RemovedSpan& a, const RemovedSpan& b) { return a.start > b.start; });
    for (const RemovedSpan& span : spans) {
        std::vector<TrackRef> shifted;
        for (const TrackRef ref : allTrackRefs(sequence)) {
            const Track* track = sequence.track(ref);
            const bool heldOne = std::any_of(spans.begin(), spans.end(),
                                             [&](const RemovedSpan& removed) { return sameTrack(removed.track, ref); });
            // A track that lost a clip needs no sync lock to follow, but a locked track or one
            // with a clip in the span stays put.
            if (!track->locked && (heldOne || track->syncLock) && !occupies(*track, span.start, span.end))
                shifted.push_back(ref);
        }
        rippleShift(sequence, span.end, saturatingSub(span.start, span.end), shifted);
    }
}

} // namespace lirvo::edit
