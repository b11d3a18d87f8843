#include "model/edit/EditMove.h"

#include "model/edit/EditPlacement.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <set>

namespace lirvo::edit {
namespace {

// An overlap of a single frame is too short for a transition: the neighbour simply loses that frame.
constexpr std::int64_t kMinOverlapForTransition = 2;

std::int64_t ceilHalf(std::int64_t frames) { return frames - frames / 2; }

std::int64_t trackDeltaOf(TrackType kind, std::int32_t videoTrackDelta, std::int32_t audioTrackDelta)
{
    return normalKind(kind) == TrackType::video ? videoTrackDelta : audioTrackDelta;
}

// A moved clip's track on arrival, as a wide number so that a huge delta cannot overflow it.
std::int64_t destinationIndex(const ClipLocation& location, std::int32_t videoTrackDelta, std::int32_t audioTrackDelta)
{
    return std::int64_t{location.trackIndex} + trackDeltaOf(location.kind, videoTrackDelta, audioTrackDelta);
}

// Whether clips may arrive on the track: it exists unlocked, or may be added.
bool canReceive(const Sequence& sequence, std::int64_t index, TrackType kind)
{
    if (!canEnsureTrack(sequence, index, kind))
        return false;
    const std::vector<Track>& tracks = tracksOfKind(sequence, kind);
    return index >= static_cast<std::int64_t>(tracks.size()) || !tracks[static_cast<std::size_t>(index)].locked;
}

// Gives back the frames that the transition at a cut hid, each side at most by its limit.
void dissolveCut(Sequence& sequence, Clip& outgoing, Clip& incoming, std::int64_t maxTailGrowth, std::int64_t maxHeadGrowth)
{
    const std::int64_t hiddenTail = incoming.tin.trimL;
    const std::int64_t hiddenHead = incoming.tin.trimR;
    resetTransition(incoming.tin);
    const std::int64_t grow = std::min({hiddenTail, tailRoom(outgoing, sequence.fps), maxTailGrowth});
    if (grow > 0) {
        outgoing.dur += grow;
        fitTransitions(outgoing);
    }
    const std::int64_t show = std::min({hiddenHead, headRoom(incoming, sequence.fps), incoming.start, maxHeadGrowth});
    if (show > 0)
        moveHead(incoming, incoming.start - show, sequence.fps);
}

// Takes apart the transitions that the moving clips share with clips that stay. A clip that stays grows
// only into frames that no other staying clip holds: a moving clip may have been trimmed shorter than
// the handles it hides.
void dissolveSharedCuts(Sequence& sequence, const std::vector<std::int32_t>& ids)
{
    const std::set<std::int32_t> moving(ids.begin(), ids.end());
    const auto stays = [&](const Clip& clip) { return moving.count(clip.id) == 0; };
    for (const std::int32_t id : ids) {
        ClipSlot slot = findSlot(sequence, id);
        if (!slot || slot.track->locked)
            continue;
        std::vector<Clip>& clips = slot.track->clips;
        if (Clip* previous = slot.adjacentBefore(); previous != nullptr && stays(*previous) && slot.clip().tin.inUse()) {
            std::int64_t room = kUnlimitedRoom;
            for (std::size_t i = slot.index + 1; i < clips.size(); ++i)
                if (stays(clips[i])) {
                    room = clips[i].start - clipEnd(*previous);
                    break;
                }
            dissolveCut(sequence, *previous, slot.clip(), room, kUnlimitedRoom);
        }
        if (Clip* next = slot.adjacentAfter(); next != nullptr && stays(*next) && next->tin.inUse()) {
            std::int64_t freeFrom = 0;
            for (std::size_t i = slot.index; i-- > 0;)
                if (stays(clips[i])) {
                    freeFrom = clipEnd(clips[i]);
                    break;
                }
            dissolveCut(sequence, slot.clip(), *next, kUnlimitedRoom, next->start - freeFrom);
        }
    }
}

// The overlaps a moved clip was dropped with, after they were turned into cuts.
struct OverlapCuts {
    std::int64_t left = 0;  // frames overlapped on the clip's left neighbour, 0 = no transition
    std::int64_t right = 0; // frames overlapped on its right neighbour
    std::int32_t rightNeighbour = 0;
};

// Cuts the moved clip and the neighbours it partly covers in the middles of the overlaps, so that placing
// it no longer shortens them.
OverlapCuts cutOverlaps(Sequence& sequence, TrackRef destination, Clip& moved)
{
    Track& track = *sequence.track(destination);
    const std::int64_t from = moved.start;
    const std::int64_t to = clipEnd(moved);
    Clip* left = nullptr;
    Clip* right = nullptr;
    for (Clip& clip : track.clips) {
        const std::int64_t end = clipEnd(clip);
        if (clip.start < from && from < end && end < to)
            left = &clip;
        if (from < clip.start && clip.start < to && end > to)
            right = &clip;
    }
    OverlapCuts cuts;
    if (left != nullptr && clipEnd(*left) - from >= kMinOverlapForTransition)
        cuts.left = clipEnd(*left) - from;
    if (right != nullptr && to - right->start >= kMinOverlapForTransition)
        cuts.right = to - right->start;
    if (cuts.left > 0 && cuts.right > 0 && moved.dur - cuts.left / 2 - ceilHalf(cuts.right) < 1)
        return {};
    if (cuts.left > 0) {
        const std::int64_t cut = from + cuts.left / 2;
        left->dur = cut - left->start;
        resetTransition(left->tout);
        fitTransitions(*left);
        moveHead(moved, cut, sequence.fps);
    }
    if (cuts.right > 0) {
        const std::int64_t cut = to - ceilHalf(cuts.right);
        moved.dur = cut - moved.start;
        resetTransition(moved.tout);
        fitTransitions(moved);
        moveHead(*right, cut, sequence.fps);
        cuts.rightNeighbour = right->id;
    }
    return cuts;
}

// The transitions across the overlaps, written once the moved clip is placed.
void writeOverlapTransitions(Sequence& sequence, TrackRef destination, std::int32_t movedId, const OverlapCuts& cuts)
{
    const TransitionType type =
        normalKind(destination.kind) == TrackType::audio ? TransitionType::constantPower : TransitionType::crossDissolve;
    if (Clip* moved = cuts.left > 0 ? sequence.findClip(movedId) : nullptr) {
        moved->tin = Transition{type, cuts.left, cuts.left - cuts.left / 2, cuts.left / 2};
        fitTransitions(*moved);
    }
    if (Clip* neighbour = cuts.right > 0 ? sequence.findClip(cuts.rightNeighbour) : nullptr) {
        neighbour->tin = Transition{type, cuts.right, ceilHalf(cuts.right), cuts.right - ceilHalf(cuts.right)};
        fitTransitions(*neighbour);
    }
}

// Removes the slots' clips from their tracks, each track closed up once.
void takeOut(std::vector<ClipSlot> slots)
{
    std::sort(slots.begin(), slots.end(), [](const ClipSlot& a, const ClipSlot& b) {
        return a.track != b.track ? std::less<>()(a.track, b.track) : a.index < b.index;
    });
    for (std::size_t from = 0; from < slots.size();) {
        std::vector<Clip>& clips = slots[from].track->clips;
        std::size_t to = from;
        while (to < slots.size() && slots[to].track == slots[from].track)
            ++to;
        std::size_t write = slots[from].index;
        std::size_t next = from;
        for (std::size_t read = slots[from].index; read < clips.size(); ++read) {
            if (next < to && slots[next].index == read) {
                ++next;
                continue;
            }
            if (write != read)
                clips[write] = std::move(clips[read]);
            ++write;
        }
        clips.erase(clips.begin() + static_cast<std::ptrdiff_t>(write), clips.end());
        from = to;
    }
}

// A clip on its way to another place.
struct Carried {
    TrackRef destination;
    Clip clip;
};

} // namespace

std::int64_t clampMoveDelta(const Sequence& sequence, const std::vector<std::int32_t>& clipIds, std::int64_t delta)
{
    delta = limitDelta(delta);
    for (const std::int32_t id : clipIds)
        if (const Clip* clip = sequence.findClip(id))
            delta = std::max(delta, -clip->start);
    return delta;
}

std::int64_t collisionFreeDelta(const Sequence& sequence, const std::vector<std::int32_t>& clipIds, std::int64_t delta,
                                std::int32_t videoTrackDelta, std::int32_t audioTrackDelta)
{
    delta = limitDelta(delta);
    struct Moved {
        const Track* destination;
        std::int64_t start, end, dur;
    };
    const std::set<std::int32_t> moving(clipIds.begin(), clipIds.end());
    std::vector<Moved> moved;
    for (const std::int32_t id : clipIds) {
        const ClipLocation location = sequence.locateClip(id);
        if (location.clipIndex < 0)
            continue;
        const std::int64_t index = destinationIndex(location, videoTrackDelta, audioTrackDelta);
        const std::vector<Track>& tracks = tracksOfKind(sequence, location.kind);
        if (index < 0 || index >= static_cast<std::int64_t>(tracks.size()))
            continue;
        const Clip& clip = *sequence.findClip(id);
        moved.push_back(Moved{&tracks[static_cast<std::size_t>(index)], clip.start, clipEnd(clip), clip.dur});
    }

    struct Evaluation {
        bool blocked = false;
        std::optional<std::int64_t> push;
    };
    const auto evaluate = [&](std::int64_t d) {
        Evaluation result;
        for (const Moved& record : moved) {
            const std::int64_t from = record.start + d;
            const std::int64_t to = record.end + d;
            // A track's clips are in order and apart, so their ends ascend too: only those from the first
            // ending after `from` up to the first starting at `to` or later can overlap.
            const std::vector<Clip>& clips = record.destination->clips;
            const auto first = std::partition_point(clips.begin(), clips.end(), [&](const Clip& c) { return clipEnd(c) <= from; });
            for (auto other = first; other != clips.end() && other->start < to; ++other) {
                if (moving.count(other->id) != 0)
                    continue;
                const std::int64_t overlap = std::min(clipEnd(*other), to) - std::max(from, other->start);
                if (overlap <= 0)
                    continue;
                if (2 * overlap > record.dur)
                    return Evaluation{true, std::nullopt};
                // Pushed clear towards the side its centre lies on.
                const std::int64_t push = from + to < other->start + clipEnd(*other) ? other->start - to : clipEnd(*other) - from;
                if (!result.push || std::llabs(push) > std::llabs(*result.push))
                    result.push = push;
            }
        }
        return result;
    };

    const Evaluation first = evaluate(delta);
    if (first.blocked || !first.push)
        return delta;
    const std::int64_t pushed = delta + *first.push;
    for (const Moved& record : moved)
        if (record.start + pushed < 0)
            return delta;
    const Evaluation second = evaluate(pushed);
    return second.blocked || second.push ? delta : pushed;
}

bool moveClips(Sequence& sequence, const std::vector<std::int32_t>& clipIds, std::int64_t delta,
               std::int32_t videoTrackDelta, std::int32_t audioTrackDelta, bool overlapTransitions)
{
    if (!hasFreeIds(sequence, mostIdsAnEditTakes(sequence)))
        return false;
    const std::vector<std::int32_t> ids = uniqueIds(clipIds);
    delta = clampMoveDelta(sequence, ids, delta);
    for (const std::int32_t id : ids) {
        const ClipLocation location = sequence.locateClip(id);
        if (location.clipIndex < 0)
            continue;
        const std::int64_t index = destinationIndex(location, videoTrackDelta, audioTrackDelta);
        if (!canReceive(sequence, index, location.kind))
            return false;
    }

    if (delta != 0 || videoTrackDelta != 0 || audioTrackDelta != 0) {
        dissolveSharedCuts(sequence, ids);
        // A clip given back its hidden head frames now starts earlier than the delta was clamped for.
        delta = clampMoveDelta(sequence, ids, delta);
    }

    // Every clip is found before any leaves its track, so that each look-up sees the places it was made for.
    std::vector<Carried> carried;
    std::vector<ClipSlot> left;
    for (const std::int32_t id : ids) {
        const ClipSlot slot = findSlot(sequence, id);
        if (!slot)
            continue;
        const ClipLocation location{slot.ref.kind, slot.ref.index, 0};
        const auto index = static_cast<std::int32_t>(destinationIndex(location, videoTrackDelta, audioTrackDelta));
        carried.push_back(Carried{TrackRef{slot.ref.kind, index}, std::move(slot.clip())});
        left.push_back(slot);
    }
    takeOut(left);

    for (Carried& item : carried) {
        ensureTrack(sequence, item.destination);
        item.clip.start += delta;
        OverlapCuts cuts;
        if (overlapTransitions)
            cuts = cutOverlaps(sequence, item.destination, item.clip);
        const std::int32_t id = item.clip.id;
        clearRange(sequence, item.destination, item.clip.start, clipEnd(item.clip));
        placeClip(sequence, item.destination, std::move(item.clip));
        writeOverlapTransitions(sequence, item.destination, id, cuts);
    }
    return true;
}

void removeCutTransition(Sequence& sequence, Clip& outgoing, Clip& incoming)
{
    dissolveCut(sequence, outgoing, incoming, kUnlimitedRoom, kUnlimitedRoom);
}

std::vector<std::int32_t> duplicateClips(Sequence& sequence, const std::vector<std::int32_t>& clipIds, std::int64_t delta,
                                         std::int32_t videoTrackDelta, std::int32_t audioTrackDelta)
{
    if (!hasFreeIds(sequence, mostIdsAnEditTakes(sequence)))
        return {};
    const std::vector<std::int32_t> ids = uniqueIds(clipIds);
    // One clamp for the whole set, so that copies near frame 0 do not pile up there and overwrite each other.
    delta = clampMoveDelta(sequence, ids, delta);
    std::int32_t lastGroup = maxLinkGroup(sequence);
    std::map<std::int32_t, std::int32_t> newGroups;
    std::vector<Carried> copies;
    // Every destination is checked before anything changes, so that a refusal leaves no added tracks.
    for (const std::int32_t id : ids) {
        const ClipLocation location = sequence.locateClip(id);
        if (location.clipIndex < 0)
            continue;
        const std::int64_t index = std::max<std::int64_t>(0, destinationIndex(location, videoTrackDelta, audioTrackDelta));
        if (!canReceive(sequence, index, location.kind))
            return {};
        Clip copy = *sequence.findClip(id);
        copy.start = std::max<std::int64_t>(0, copy.start + delta);
        if (copy.link != 0) {
            const auto [group, added] = newGroups.try_emplace(copy.link, lastGroup + 1);
            if (added)
                ++lastGroup;
            copy.link = group->second;
        }
        copies.push_back(Carried{TrackRef{location.kind, static_cast<std::int32_t>(index)}, std::move(copy)});
    }

    std::map<std::int32_t, int> members;
    for (const Carried& copy : copies)
        ++members[copy.clip.link];
    std::vector<std::int32_t> newIds;
    for (Carried& copy : copies) {
        if (copy.clip.link != 0 && members[copy.clip.link] < 2)
            copy.clip.link = 0;
        copy.clip.id = takeId(sequence);
        newIds.push_back(copy.clip.id);
        std::vector<ClipPlacement> placement;
        placement.push_back(ClipPlacement{copy.destination, std::move(copy.clip)});
        overwrite(sequence, std::move(placement));
    }
    return newIds;
}

} // namespace lirvo::edit
