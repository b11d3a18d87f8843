/*
 * Cuts, shifts and places clips on tracks, the steps from which overwrite and insert are built.
 * Both clear a clip's range and then place it; insert first splits the clips under the insertion
 * frame and ripples the later ones away to open a gap. Ranges include their first frame and
 * exclude their last. Splitting takes a new id, so the edits that may split check for free ids
 * before they change anything and otherwise do nothing. Clips are kept ordered by start on their
 * track.
 */
#include "model/edit/EditPlacement.h"

#include <algorithm>
#include <limits>
#include <set>

namespace lirvo::edit {
namespace {

// The part of a clip before `frame`: it ends there and loses its out-transition.
void keepLeftOf(Clip& clip, std::int64_t frame)
{
    // Callers pass a frame after the clip's start, so the length stays at least 1.
    clip.dur = frame - clip.start;
    resetTransition(clip.tout);
    fitTransitions(clip);
}

// The part of a copy of a clip from `frame` on: it starts there and has no in-transition.
Clip rightPartFrom(Sequence& sequence, const Clip& clip, std::int64_t frame)
{
    // The copy keeps the link group, which callers change where needed. It must be taken before
    // the left part is shortened, as it is made from the whole clip.
    Clip right = clip;
    right.id = takeId(sequence);
    resetTransition(right.tin);
    moveHead(right, frame, sequence.fps);
    return right;
}

// A locked track stays put even when it is listed; with no list, every unlocked track shifts.
bool isShiftedTrack(const Track& track, TrackRef ref, const std::optional<std::vector<TrackRef>>& listed)
{
    if (track.locked)
        return false;
    if (!listed)
        return true;
    return std::any_of(listed->begin(), listed->end(), [&](TrackRef other) { return sameTrack(other, ref); });
}

// Clearing comes first, since the placed clip would otherwise be removed by its own range.
void clearAndPlace(Sequence& sequence, ClipPlacement placement)
{
    clearRange(sequence, placement.track, placement.clip.start, clipEnd(placement.clip));
    placeClip(sequence, placement.track, std::move(placement.clip));
}

// Adds the tracks the placements name and drops the placements whose track cannot exist.
void ensurePlacementTracks(Sequence& sequence, std::vector<ClipPlacement>& placements)
{
    std::erase_if(placements, [&](const ClipPlacement& placement) { return !ensureTrack(sequence, placement.track); });
}

} // namespace

// Empties the range on one track. For 10..20, a clip at 0..10 stays, 12..18 goes, 5..15 becomes
// 5..10, 15..30 becomes 20..30, and 0..30 becomes 0..10 and 20..30. With no free id nothing is
// cleared, even if no clip would be split.
void clearRange(Sequence& sequence, TrackRef ref, std::int64_t from, std::int64_t to)
{
    Track* track = sequence.track(ref);
    // A clip spanning the range is split in two, which takes an id.
    if (from >= to || track == nullptr || !hasFreeIds(sequence, 1))
        return;
    // Placing many clips clears a range for each; an empty range must not rebuild the whole track.
    if (std::none_of(track->clips.begin(), track->clips.end(),
                     [&](const Clip& clip) { return clip.start < to && clipEnd(clip) > from; })) {
        track->sortClips();
        return;
    }
    std::vector<Clip> kept;
    // One extra place, for the second half of a clip that spans the range.
    kept.reserve(track->clips.size() + 1);
    for (Clip& clip : track->clips) {
        const std::int64_t end = clipEnd(clip);
        if (end <= from || clip.start >= to) {
            kept.push_back(std::move(clip));
        } else if (clip.start >= from && end <= to) {
            continue;
        } else if (clip.start < from && end <= to) {
            keepLeftOf(clip, from);
            kept.push_back(std::move(clip));
        } else if (clip.start >= from) {
            resetTransition(clip.tin);
            moveHead(clip, to, sequence.fps);
            kept.push_back(std::move(clip));
        } else {
            // The right part is copied while the clip still has its full length. It leaves the
            // link group; the left part keeps both id and link.
            Clip right = rightPartFrom(sequence, clip, to);
            right.link = 0;
            keepLeftOf(clip, from);
            kept.push_back(std::move(clip));
            kept.push_back(std::move(right));
        }
    }
    track->clips = std::move(kept);
    track->sortClips();
}

std::int32_t splitClip(Sequence& sequence, std::int32_t clipId, std::int64_t frame)
{
    const ClipSlot slot = findSlot(sequence, clipId);
    if (!slot || !hasFreeIds(sequence, 1))
        return 0;
    Clip& clip = slot.clip();
    // Both comparisons are strict so that neither part is empty: a clip at 10..30 can be cut from
    // 11 to 29, and a cut at 20 gives 10..20 and 20..30.
    if (!(clip.start < frame && frame < clipEnd(clip)))
        return 0;
    Clip right = rightPartFrom(sequence, clip, frame);
    const std::int32_t rightId = right.id;
    keepLeftOf(clip, frame);
    // The insert may move the track's clips in memory, so `clip` must not be used after it;
    // callers get an id and look the right part up.
    slot.track->clips.insert(slot.track->clips.begin() + static_cast<std::ptrdiff_t>(slot.index) + 1, std::move(right));
    return rightId;
}

void splitLinked(Sequence& sequence, std::int32_t clipId, std::int64_t frame)
{
    // Checked for the whole edit up front, so that ids do not run out with only some of the linked
    // clips cut.
    if (!hasFreeIds(sequence, mostIdsAnEditTakes(sequence)))
        return;
    const std::vector<std::int32_t> ids = sequence.linkedClips(clipId);
    // The right parts get a group of their own; with the copied link they would stay tied to the
    // left parts. Members that do not cover the frame return 0 from splitClip and stay as they
    // are.
    const std::int32_t group = ids.size() >= 2 ? maxLinkGroup(sequence) + 1 : 0;
    for (const std::int32_t id : ids) {
        const std::int32_t rightId = splitClip(sequence, id, frame);
        if (group != 0 && rightId != 0)
            sequence.findClip(rightId)->link = group;
    }
}

void addEdit(Sequence& sequence, std::int64_t frame, bool targetedOnly)
{
    if (!hasFreeIds(sequence, mostIdsAnEditTakes(sequence)))
        return;
    const auto takesPart = [&](const Track& track) { return !track.locked && (!targetedOnly || track.targeted); };
    std::set<std::int32_t> handled;
    for (const TrackRef ref : allTrackRefs(sequence)) {
        const Track* track = sequence.track(ref);
        if (!takesPart(*track))
            continue;
        const Clip* covering = track->clipAt(frame);
        if (covering == nullptr || handled.count(covering->id) != 0)
            continue;
        // Copied out because the splits below may move the clip that `covering` points to.
        const std::int32_t id = covering->id;
        const std::vector<std::int32_t> members = sequence.linkedClips(id);
        const bool allTakePart = std::all_of(members.begin(), members.end(), [&](std::int32_t member) {
            const ClipLocation location = sequence.locateClip(member);
            return takesPart(*sequence.track(TrackRef{location.kind, location.trackIndex}));
        });
        // A linked set is cut together only if all its tracks take part. Otherwise this clip is
        // cut alone and its right part unlinked, and other members are cut when their own tracks
        // come up.
        if (allTakePart) {
            handled.insert(members.begin(), members.end());
            splitLinked(sequence, id, frame);
        } else {
            handled.insert(id);
            if (const std::int32_t rightId = splitClip(sequence, id, frame); rightId != 0)
                sequence.findClip(rightId)->link = 0;
        }
    }
}

// Moves clips whole and cuts none: a clip that starts before `from` stays even if it reaches past
// it, so a caller that wants its rest moved must split it first.
void rippleShift(Sequence& sequence, std::int64_t from, std::int64_t delta, const std::optional<std::vector<TrackRef>>& tracks)
{
    delta = limitDelta(delta);
    std::vector<Track*> shifted;
    // Gathered over all shifted tracks before any clip moves. With clips starting at 5 and 12, a
    // delta of -8 becomes -5 and they land on 0 and 7, still 7 apart.
    std::int64_t earliest = std::numeric_limits<std::int64_t>::max();
    for (const TrackRef ref : allTrackRefs(sequence)) {
        Track* track = sequence.track(ref);
        if (!isShiftedTrack(*track, ref, tracks))
            continue;
        shifted.push_back(track);
        for (const Clip& clip : track->clips)
            if (clip.start >= from)
                earliest = std::min(earliest, clip.start);
    }
    // One clamp for the whole set: clamping each clip on its own would pile the early ones up at frame 0.
    if (delta < 0 && earliest != std::numeric_limits<std::int64_t>::max())
        delta = std::max(delta, -std::max<std::int64_t>(0, earliest));
    if (delta == 0)
        return;
    for (Track* track : shifted) {
        for (Clip& clip : track->clips)
            if (clip.start >= from)
                clip.start += delta;
        // A negative shift can carry clips past ones that stayed, so the order is restored.
        track->sortClips();
    }
}

// Adds the clip without making room for it: callers clear the range first where clips must not
// overlap.
void placeClip(Sequence& sequence, TrackRef ref, Clip clip)
{
    Track* track = sequence.track(ref);
    if (track == nullptr)
        return;
    fitTransitions(clip);
    auto& clips = track->clips;
    const auto byStart = [](const Clip& a, const Clip& b) { return a.start < b.start; };
    // Into its place, after clips starting at the same frame, as the stable sort would put it: sorting
    // after each of many placed clips would move the whole track every time.
    if (std::is_sorted(clips.begin(), clips.end(), byStart)) {
        clips.insert(std::upper_bound(clips.begin(), clips.end(), clip, byStart), std::move(clip));
        return;
    }
    clips.push_back(std::move(clip));
    track->sortClips();
}

void overwrite(Sequence& sequence, std::vector<ClipPlacement> placements)
{
    if (!hasFreeIds(sequence, mostIdsAnEditTakes(sequence, placements.size())))
        return;
    // Placements are handled in order, so where two overlap on one track the later one cuts the
    // earlier. One whose track cannot be made is skipped.
    for (ClipPlacement& placement : placements)
        if (ensureTrack(sequence, placement.track))
            clearAndPlace(sequence, std::move(placement));
}

void insert(Sequence& sequence, std::vector<ClipPlacement> placements)
{
    if (!hasFreeIds(sequence, mostIdsAnEditTakes(sequence, placements.size())))
        return;
    // Done before the tracks are listed below, so that added tracks are among them, and before
    // front() is read, as the list may end up empty.
    ensurePlacementTracks(sequence, placements);
    if (placements.empty())
        return;
    // The first placement sets the insertion frame and the longest one the size of the gap:
    // lengths of 30 and 50 push later clips by 50.
    const std::int64_t frame = placements.front().clip.start;
    std::int64_t length = 0;
    for (const ClipPlacement& placement : placements)
        length = std::max(length, placement.clip.dur);

    std::vector<TrackRef> shifted;
    for (const TrackRef ref : allTrackRefs(sequence)) {
        const Track* track = sequence.track(ref);
        const bool named = std::any_of(placements.begin(), placements.end(),
                                       [&](const ClipPlacement& placement) { return sameTrack(placement.track, ref); });
        if (!track->locked && (named || track->syncLock))
            shifted.push_back(ref);
    }
    // Cut first, so that the right part starts on the frame and the ripple takes it along.
    // Inserting 50 frames at 100 into a clip at 80..120 leaves 80..100 and 150..170.
    for (const TrackRef ref : shifted)
        if (const Clip* covering = sequence.track(ref)->clipAt(frame); covering != nullptr && covering->start < frame)
            splitClip(sequence, covering->id, frame);
    rippleShift(sequence, frame, length, shifted);

    for (ClipPlacement& placement : placements)
        clearAndPlace(sequence, std::move(placement));
}

} // namespace lirvo::edit
