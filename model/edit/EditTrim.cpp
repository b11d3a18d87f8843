#include "model/edit/EditTrim.h"

#include "model/edit/EditPlacement.h"
#include "model/records/Rounding.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace lirvo::edit {
namespace {

// The clamps only read through the slot.
ClipSlot readSlot(const Sequence& sequence, std::int32_t clipId) { return findSlot(const_cast<Sequence&>(sequence), clipId); }

// The end of the clip before the slot's clip, or 0 for the first clip of the track.
std::int64_t previousEnd(const ClipSlot& slot)
{
    const Clip* previous = slot.before();
    return previous != nullptr ? clipEnd(*previous) : 0;
}

// A ripple on a clip's own track, to be followed by the sync-locked tracks.
struct RippleRecord {
    TrackRef track;
    std::int64_t from = 0;
    std::int64_t shift = 0;
};

void shiftLaterClips(Track& track, std::int32_t exceptId, std::int64_t from, std::int64_t shift)
{
    for (Clip& clip : track.clips)
        if (clip.id != exceptId && clip.start >= from)
            clip.start += shift;
}

// Whether a clip of the track starts before `frame` and ends after `after`.
bool hasClipAcross(const Track& track, std::int64_t frame, std::int64_t after)
{
    return std::any_of(track.clips.begin(), track.clips.end(),
                       [&](const Clip& clip) { return clip.start < frame && clipEnd(clip) > after; });
}

void followRipple(Sequence& sequence, const std::vector<RippleRecord>& records)
{
    if (records.empty())
        return;
    const RippleRecord& first = records.front();
    for (const TrackRef ref : allTrackRefs(sequence)) {
        const Track& track = *sequence.track(ref);
        if (track.locked || !track.syncLock)
            continue;
        if (std::any_of(records.begin(), records.end(), [&](const RippleRecord& record) { return sameTrack(record.track, ref); }))
            continue;
        if (hasClipAcross(track, first.from, first.from))
            continue;
        if (first.shift < 0 && hasClipAcross(track, first.from, first.from + first.shift))
            continue;
        rippleShift(sequence, first.from, first.shift, std::vector<TrackRef>{ref});
    }
}

// A whole number of frames, rounded up or down, held to the 64-bit range.
std::int64_t framesAt(double value, bool roundUp) { return floorToInt64(roundUp ? std::ceil(value) : value); }

} // namespace

std::int64_t clampTrimDelta(const Sequence& sequence, const std::vector<std::int32_t>& clipIds, Edge edge,
                            std::int64_t delta, bool ripple)
{
    delta = limitDelta(delta);
    const std::vector<std::int32_t> ids = uniqueIds(clipIds);
    for (const std::int32_t id : ids) {
        const ClipSlot slot = readSlot(sequence, id);
        if (!slot)
            continue;
        const Clip& clip = slot.clip();
        if (edge == Edge::end) {
            delta = std::max(delta, 1 - clip.dur);
            delta = std::min(delta, tailRoom(clip, sequence.fps));
            // The next clip stops the end even when it is listed too: its start does not move.
            const Clip* next = slot.after();
            if (!ripple && next != nullptr)
                delta = std::min(delta, next->start - clipEnd(clip));
        } else {
            delta = std::min(delta, clip.dur - 1);
            delta = std::max(delta, -headRoom(clip, sequence.fps));
            if (!ripple)
                delta = std::max(delta, previousEnd(slot) - clip.start);
        }
    }
    return delta;
}

std::int64_t trimClips(Sequence& sequence, const std::vector<std::int32_t>& clipIds, Edge edge, std::int64_t delta,
                       bool ripple)
{
    delta = clampTrimDelta(sequence, clipIds, edge, delta, ripple);
    if (delta == 0)
        return 0;
    std::vector<RippleRecord> records;
    // Each clip is trimmed once: the clamp holds for one trim of each.
    for (const std::int32_t id : uniqueIds(clipIds)) {
        const ClipSlot slot = findSlot(sequence, id);
        if (!slot)
            continue;
        Clip& clip = slot.clip();
        const std::int64_t start = clip.start;
        const std::int64_t end = clipEnd(clip);
        if (edge == Edge::end) {
            clip.dur += delta;
            fitTransitions(clip);
            if (ripple) {
                shiftLaterClips(*slot.track, id, end, delta);
                records.push_back(RippleRecord{slot.ref, end, delta});
            }
        } else if (!ripple) {
            moveHead(clip, start + delta, sequence.fps);
        } else {
            // The clip stays where it is and the material at the edit point goes or comes back.
            clip.in = clip.sourceTimeAt(static_cast<double>(start + delta), sequence.fps);
            clip.dur -= delta;
            shiftKeyframes(clip, -delta);
            fitTransitions(clip);
            shiftLaterClips(*slot.track, id, end, -delta);
            records.push_back(RippleRecord{slot.ref, end, -delta});
        }
        slot.track->sortClips();
    }
    followRipple(sequence, records);
    return delta;
}

void setDuration(Sequence& sequence, const std::vector<std::int32_t>& clipIds, std::int64_t duration, bool ripple)
{
    for (const std::int32_t id : uniqueIds(clipIds))
        if (const Clip* clip = sequence.findClip(id))
            trimClips(sequence, {id}, Edge::end, saturatingSub(duration, clip->dur), ripple);
}

std::vector<std::int32_t> rollGroup(const Sequence& sequence, std::int32_t clipId, bool includeLinked)
{
    std::vector<std::int32_t> group{clipId};
    const Clip* clip = sequence.findClip(clipId);
    if (!includeLinked || clip == nullptr)
        return group;
    const std::int64_t end = clipEnd(*clip);
    for (const std::int32_t id : sequence.linkedClips(clipId)) {
        if (id == clipId)
            continue;
        const ClipSlot slot = readSlot(sequence, id);
        if (slot && clipEnd(slot.clip()) == end && slot.adjacentAfter() != nullptr)
            group.push_back(id);
    }
    return group;
}

std::int64_t clampRollDelta(const Sequence& sequence, std::int32_t clipId, std::int64_t delta, bool includeLinked)
{
    delta = limitDelta(delta);
    for (const std::int32_t id : rollGroup(sequence, clipId, includeLinked)) {
        const ClipSlot slot = readSlot(sequence, id);
        const Clip* next = slot ? slot.adjacentAfter() : nullptr;
        if (next == nullptr)
            return 0;
        const Clip& clip = slot.clip();
        delta = std::max(delta, 1 - clip.dur);
        delta = std::min(delta, tailRoom(clip, sequence.fps));
        delta = std::min(delta, next->dur - 1);
        delta = std::max(delta, -headRoom(*next, sequence.fps));
    }
    return delta;
}

std::int64_t rollEdit(Sequence& sequence, std::int32_t clipId, std::int64_t delta, bool includeLinked)
{
    delta = clampRollDelta(sequence, clipId, delta, includeLinked);
    if (delta == 0)
        return 0;
    for (const std::int32_t id : rollGroup(sequence, clipId, includeLinked)) {
        const ClipSlot slot = findSlot(sequence, id);
        Clip* next = slot ? slot.adjacentAfter() : nullptr;
        if (next == nullptr)
            continue;
        Clip& clip = slot.clip();
        clip.dur += delta;
        fitTransitions(clip);
        moveHead(*next, next->start + delta, sequence.fps);
    }
    return delta;
}

void slipClips(Sequence& sequence, const std::vector<std::int32_t>& clipIds, std::int64_t delta)
{
    delta = limitDelta(delta);
    // Each clip is slipped once, however often it is listed.
    for (const std::int32_t id : uniqueIds(clipIds)) {
        Clip* clip = sequence.findClip(id);
        if (clip == nullptr || !(clip->srcLen > 0.0))
            continue;
        const double inUse = static_cast<double>(clip->dur) / sequence.fps * clip->speed;
        const double slipped = clip->in + static_cast<double>(delta) / sequence.fps * clip->speed;
        const double lowest = clip->reversed ? std::min(clip->srcLen, inUse) : 0.0;
        const double highest = clip->reversed ? clip->srcLen : std::max(0.0, clip->srcLen - inUse);
        clip->in = std::max(lowest, std::min(slipped, highest));
    }
}

std::int64_t clampSlideDelta(const Sequence& sequence, const std::vector<std::int32_t>& clipIds, std::int64_t delta)
{
    delta = limitDelta(delta);
    for (const std::int32_t id : clipIds) {
        const ClipSlot slot = readSlot(sequence, id);
        if (!slot)
            continue;
        const Clip& clip = slot.clip();
        std::int64_t limit = 0;
        if (const Clip* previous = slot.adjacentBefore()) {
            delta = std::max(delta, 1 - previous->dur);
            limit = std::min(tailRoom(*previous, sequence.fps), delta);
        } else {
            limit = std::max(-(clip.start - previousEnd(slot)), delta);
        }
        if (const Clip* next = slot.adjacentAfter()) {
            delta = std::min(next->dur - 1, limit);
            delta = std::max(delta, -headRoom(*next, sequence.fps));
        } else if (const Clip* later = slot.after()) {
            delta = std::min(limit, later->start - clipEnd(clip));
        } else {
            delta = limit;
        }
    }
    return delta;
}

std::int64_t slideClips(Sequence& sequence, const std::vector<std::int32_t>& clipIds, std::int64_t delta)
{
    delta = clampSlideDelta(sequence, clipIds, delta);
    if (delta == 0)
        return 0;
    // The neighbours are the ones the clamp saw: a listed clip that comes to touch another once it has slid
    // is not that clip's neighbour, and its room was never checked for growing. Nothing is added, removed
    // or re-sorted while sliding, so the pointers stay valid.
    struct Slide {
        Clip* clip;
        Clip* before;
        Clip* after;
    };
    std::vector<Slide> slides;
    // Each clip slides once: the clamp holds for one slide of each.
    for (const std::int32_t id : uniqueIds(clipIds))
        if (const ClipSlot slot = findSlot(sequence, id))
            slides.push_back(Slide{&slot.clip(), slot.adjacentBefore(), slot.adjacentAfter()});
    for (const Slide& slide : slides) {
        if (slide.before != nullptr) {
            slide.before->dur += delta;
            fitTransitions(*slide.before);
        }
        if (slide.after != nullptr)
            moveHead(*slide.after, slide.after->start + delta, sequence.fps);
        slide.clip->start += delta;
    }
    return delta;
}

std::int64_t rateStretch(Sequence& sequence, const std::vector<std::int32_t>& clipIds, Edge edge, std::int64_t delta)
{
    delta = limitDelta(delta);
    const std::vector<std::int32_t> ids = uniqueIds(clipIds);
    for (const std::int32_t id : ids) {
        const ClipSlot slot = findSlot(sequence, id);
        if (!slot)
            continue;
        const Clip& clip = slot.clip();
        if (!(clip.srcLen > 0.0) || clip.kind == ClipKind::nest)
            return 0;
        // The durations at which the speed reaches its limits; the change stops there instead of the
        // speed being clamped, which would leave the clip playing material its source does not have.
        // A clip already outside the range may always move towards it.
        const double material = clip.speed * static_cast<double>(clip.dur);
        const std::int64_t shortest = std::min(clip.dur, std::max<std::int64_t>(1, framesAt(material / kMaxSpeed, true)));
        const std::int64_t longest = std::max(clip.dur, framesAt(material / kMinSpeed, false));
        if (edge == Edge::end) {
            delta = std::max(delta, 1 - clip.dur);
            if (const Clip* next = slot.after())
                delta = std::min(delta, next->start - clipEnd(clip));
            delta = std::clamp(delta, shortest - clip.dur, longest - clip.dur);
        } else {
            delta = std::min(delta, clip.dur - 1);
            delta = std::max(delta, previousEnd(slot) - clip.start);
            delta = std::clamp(delta, clip.dur - longest, clip.dur - shortest);
        }
    }
    if (delta == 0)
        return 0;
    for (const std::int32_t id : ids) {
        const ClipSlot slot = findSlot(sequence, id);
        if (!slot)
            continue;
        Clip& clip = slot.clip();
        const std::int64_t oldDuration = clip.dur;
        const std::int64_t newDuration = edge == Edge::end ? oldDuration + delta : oldDuration - delta;
        if (edge == Edge::start)
            clip.start += delta;
        clip.dur = newDuration;
        const double speed = clip.speed * static_cast<double>(oldDuration) / static_cast<double>(newDuration);
        clip.speed = std::max(kMinSpeed, std::min(speed, kMaxSpeed));
        fitTransitions(clip);
        slot.track->sortClips();
    }
    return delta;
}

} // namespace lirvo::edit
