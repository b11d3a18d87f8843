/*
 * Holds the arithmetic and lookups that the trim and transition edits build on. Room is worked out
 * in source seconds and turned into whole frames, and callers clamp their delta to it first,
 * because moveHead applies whatever frame it is given. moveHead then carries the keys and
 * transitions along with the new start. New ids come from one counter on the sequence, which
 * takeId advances without a check, so hasFreeIds has to be asked before it. findSlot turns a clip
 * id into a position from which the neighbours are read.
 */
#include "model/edit/EditRules.h"

#include "model/records/Rounding.h"

#include <algorithm>
#include <limits>
#include <set>

namespace lirvo::edit {
namespace {

// Absorbs the error of a room that is a whole frame count in exact arithmetic but lands a hair below it
// in binary.
constexpr double kRoomEpsilon = 0.000001;

// Source seconds left, turned into whole frames at the clip's rate; unlimited without a source limit.
std::int64_t roomFrames(const Clip& clip, double fps, double secondsLeft)
{
    // Speed / fps is the source time one timeline frame uses. At speed 2 and 25 fps that is 0.08
    // s, so 1 s left gives 12.5 and thus 12 frames. Negative seconds, from a clip already past its
    // source, become 0.
    const std::int64_t frames = floorToInt64(secondsLeft / (clip.speed / fps) + kRoomEpsilon);
    return std::clamp<std::int64_t>(frames, 0, kUnlimitedRoom);
}

bool hasSourceLimit(const Clip& clip) { return clip.srcLen > 0.0 && clip.hold < 0.0; }

} // namespace

std::int64_t limitDelta(std::int64_t delta) { return std::clamp(delta, -kMaxDelta, kMaxDelta); }

void resetTransition(Transition& transition) { transition = Transition{}; }

void fitTransitions(Clip& clip)
{
    // Each transition is held to the clip's length on its own, so the two together may still be
    // longer than the clip.
    for (Transition* transition : {&clip.tin, &clip.tout}) {
        transition->dur = std::min(transition->dur, clip.dur);
        if (transition->dur <= 0)
            resetTransition(*transition);
    }
}

void shiftKeyframes(Clip& clip, std::int64_t frames)
{
    if (frames == 0)
        return;
    for (Effect& effect : clip.effects)
        for (Param& param : effect.params)
            for (Keyframe& key : param.keys)
                key.frame = saturatingAdd(key.frame, frames);
}

void moveHead(Clip& clip, std::int64_t frame, double fps)
{
    // The shift and the source time both depend on the old start, so they are taken before it
    // changes. Moving a clip from start 100, duration 50 to frame 110 gives shift 10 and duration
    // 40, and a key at 15 goes to 5, since keys count from the clip's start.
    const std::int64_t shift = frame - clip.start;
    clip.in = clip.sourceTimeAt(static_cast<double>(frame), fps);
    clip.start = frame;
    clip.dur -= shift;
    shiftKeyframes(clip, -shift);
    fitTransitions(clip);
}

std::int64_t tailRoom(const Clip& clip, double fps)
{
    if (!hasSourceLimit(clip))
        return kUnlimitedRoom;
    const double inUse = static_cast<double>(clip.dur) / fps * clip.speed;
    // A reversed clip plays from `in` down towards 0. With 100 frames at 25 fps and speed 1, 4 s
    // are in use: forward from 2 in a 10 s source leaves 4 s, reversed from 6 leaves 2 s.
    const double left = clip.reversed ? clip.in - inUse : clip.srcLen - (inUse + clip.in);
    return roomFrames(clip, fps, left);
}

std::int64_t headRoom(const Clip& clip, double fps)
{
    if (!hasSourceLimit(clip))
        return kUnlimitedRoom;
    return roomFrames(clip, fps, clip.reversed ? clip.srcLen - clip.in : clip.in);
}

std::vector<Track>& tracksOfKind(Sequence& sequence, TrackType kind)
{
    // The caller may change the clips through this reference, so `places` is dropped beforehand;
    // the const overload leaves it alone.
    sequence.places.forget();
    return normalKind(kind) == TrackType::video ? sequence.video : sequence.audio;
}

const std::vector<Track>& tracksOfKind(const Sequence& sequence, TrackType kind)
{
    return normalKind(kind) == TrackType::video ? sequence.video : sequence.audio;
}

TrackType normalKind(TrackType kind) { return kind == TrackType::video ? TrackType::video : TrackType::audio; }

bool sameTrack(TrackRef a, TrackRef b) { return normalKind(a.kind) == normalKind(b.kind) && a.index == b.index; }

std::vector<TrackRef> allTrackRefs(const Sequence& sequence)
{
    std::vector<TrackRef> refs;
    refs.reserve(sequence.video.size() + sequence.audio.size());
    for (const TrackType kind : {TrackType::video, TrackType::audio}) {
        const std::size_t count = tracksOfKind(sequence, kind).size();
        for (std::size_t i = 0; i < count; ++i)
            refs.push_back(TrackRef{kind, static_cast<std::int32_t>(i)});
    }
    return refs;
}

std::int32_t maxLinkGroup(const Sequence& sequence)
{
    std::int32_t largest = 0;
    for (const std::vector<Track>* tracks : {&sequence.video, &sequence.audio})
        for (const Track& track : *tracks)
            for (const Clip& clip : track.clips)
                largest = std::max(largest, clip.link);
    return largest;
}

std::int32_t takeId(Sequence& sequence) { return sequence.nextId++; }

// Subtracting from the maximum instead of adding to the counter keeps the test from overflowing.
// With the counter one below the maximum, a count of 1 passes and 2 fails.
bool hasFreeIds(const Sequence& sequence, std::int64_t count)
{
    // The largest id is never handed out, so that the counter after it still fits.
    return sequence.nextId >= 1 && count <= std::int64_t{std::numeric_limits<std::int32_t>::max()} - sequence.nextId;
}

std::int64_t mostIdsAnEditTakes(const Sequence& sequence, std::size_t placedClips)
{
    // Each clip may be split or copied once and each placement clears one range; a range split makes one
    // part per track; missing tracks are added up to the limit of each kind.
    std::int64_t clips = static_cast<std::int64_t>(placedClips);
    for (const std::vector<Track>* tracks : {&sequence.video, &sequence.audio})
        for (const Track& track : *tracks)
            clips += static_cast<std::int64_t>(track.clips.size());
    const auto tracks = static_cast<std::int64_t>(sequence.video.size() + sequence.audio.size());
    return 2 * clips + tracks + 2 * std::int64_t{kMaxTracksPerKind} + 4;
}

bool canEnsureTrack(const Sequence& sequence, std::int64_t kindIndex, TrackType kind)
{
    if (kindIndex < 0)
        return false;
    // A track that already exists is accepted even past the limit; only growth is bounded.
    return kindIndex < static_cast<std::int64_t>(tracksOfKind(sequence, kind).size()) || kindIndex < kMaxTracksPerKind;
}

bool ensureTrack(Sequence& sequence, TrackRef ref)
{
    if (!canEnsureTrack(sequence, ref.index, ref.kind))
        return false;
    const auto existing = static_cast<std::int64_t>(tracksOfKind(sequence, ref.kind).size());
    // Asked for all missing tracks at once, so the loop below never stops halfway: index 4 with 2
    // tracks needs 3 ids, an existing index needs 0.
    if (!hasFreeIds(sequence, std::max<std::int64_t>(0, std::int64_t{ref.index} + 1 - existing)))
        return false;
    const TrackType kind = normalKind(ref.kind);
    while (static_cast<std::size_t>(ref.index) >= tracksOfKind(sequence, kind).size())
        sequence.addTrack(kind);
    return true;
}

std::vector<std::int32_t> uniqueIds(const std::vector<std::int32_t>& ids)
{
    std::vector<std::int32_t> unique;
    std::set<std::int32_t> seen;
    for (const std::int32_t id : ids)
        if (seen.insert(id).second)
            unique.push_back(id);
    return unique;
}

// Neighbours are found by list position, so they are the neighbours in time only while the track's
// clips are sorted by start.
Clip* ClipSlot::before() const { return index > 0 ? &track->clips[index - 1] : nullptr; }

Clip* ClipSlot::after() const { return index + 1 < track->clips.size() ? &track->clips[index + 1] : nullptr; }

Clip* ClipSlot::adjacentBefore() const
{
    Clip* previous = before();
    return previous != nullptr && clipEnd(*previous) == clip().start ? previous : nullptr;
}

Clip* ClipSlot::adjacentAfter() const
{
    Clip* next = after();
    return next != nullptr && next->start == clipEnd(clip()) ? next : nullptr;
}

// The slot stores an index, not the clip itself. Once the track's clips are added to, removed or
// re-sorted, it may name another clip and has to be looked up again.
ClipSlot findSlot(Sequence& sequence, std::int32_t clipId)
{
    const ClipLocation location = sequence.locateClip(clipId);
    if (location.clipIndex < 0)
        return {};
    const TrackRef ref{location.kind, location.trackIndex};
    return ClipSlot{sequence.track(ref), static_cast<std::size_t>(location.clipIndex), ref};
}

} // namespace lirvo::edit
