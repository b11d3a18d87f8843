/*
 * Edits and searches the track lists of a sequence, and checks whether one sequence may be nested
 * in another. Tracks and clips draw their ids from the one counter `nextId`, so a number given to
 * a track is not given to a clip as well. Id lookups go through `places` by way of `locateClip`,
 * which `findClip`, `linkedClips` and `targetVideoClipAt` build on. Members that change the track
 * lists, or hand out a track or clip for changing, call `places.forget()`, because remembered
 * positions may then no longer hold.
 */
#include "model/records/Sequence.h"

#include "model/catalogue/EffectCatalogue.h"
#include "model/records/Rounding.h"
#include "model/records/Saturating.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <set>
#include <type_traits>

namespace lirvo {
namespace {

// Default tracks of a new sequence, per kind.
constexpr int kDefaultTracksPerKind = 3;

// Absorbs the error of a time that is a whole frame count in exact arithmetic but lands a hair below it
// in binary (0.1 s at 30 fps).
constexpr double kFrameEpsilon = 0.000001;

// Calls `visit(kind, trackIndex, clipIndex, clip)` in search order until it returns true.
template <typename Visit>
void forEachClip(const Sequence& sequence, Visit&& visit)
{
    // Video comes first, which also fixes the order in which `linkedClips` returns its ids.
    for (const TrackType kind : {TrackType::video, TrackType::audio}) {
        const std::vector<Track>& tracks = kind == TrackType::video ? sequence.video : sequence.audio;
        for (std::size_t t = 0; t < tracks.size(); ++t)
            for (std::size_t c = 0; c < tracks[t].clips.size(); ++c)
                if (visit(kind, t, c, tracks[t].clips[c]))
                    return;
    }
}

// Any kind other than video addresses the audio tracks.
TrackType normalKindOf(TrackType kind) { return kind == TrackType::video ? TrackType::video : TrackType::audio; }

// `position` counts from 1, unlike a track's index: the track at index 1 of the video list is
// "V2".
std::string defaultTrackName(TrackType kind, std::size_t position)
{
    return fmt::format("{}{}", kind == TrackType::video ? 'V' : 'A', position);
}

} // namespace

Clip Sequence::newClip(ClipKind kind)
{
    Clip clip;
    // The largest id is never handed out, so that the counter after it still fits.
    clip.id = nextId < std::numeric_limits<std::int32_t>::max() ? nextId++ : 0;
    clip.kind = kind;
    // Any kind other than audio, nests included, gets motion and then opacity.
    if (kind == ClipKind::audio) {
        clip.effects.push_back(makeEffect(EffectType::volume));
    } else {
        clip.effects.push_back(makeEffect(EffectType::motion));
        clip.effects.push_back(makeEffect(EffectType::opacity));
    }
    return clip;
}

void Sequence::addTrack(TrackType kind)
{
    // Tested before anything is touched, so a refused call leaves both the tracks and `places` as
    // they were.
    if (nextId >= std::numeric_limits<std::int32_t>::max())
        return;
    const TrackType normal = normalKindOf(kind);
    std::vector<Track>& tracks = normal == TrackType::video ? video : audio;
    places.forget();
    Track added;
    added.id = nextId++;
    added.kind = normal;
    added.name = defaultTrackName(normal, tracks.size() + 1);
    tracks.push_back(std::move(added));
}

void Sequence::removeTrack(TrackRef ref)
{
    const TrackType normal = normalKindOf(ref.kind);
    std::vector<Track>& tracks = normal == TrackType::video ? video : audio;
    if (ref.index < 0 || static_cast<std::size_t>(ref.index) >= tracks.size() || tracks.size() < 2)
        return;
    places.forget();
    tracks.erase(tracks.begin() + ref.index);
    // Names that are not default ones stay but still count as a position: removing the second of
    // V1, V2, Music, V4 leaves V1, Music, V3.
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (isDefaultTrackName(tracks[i].name))
            tracks[i].name = defaultTrackName(normal, i + 1);
}

Track* Sequence::track(TrackRef ref)
{
    places.forget();
    return const_cast<Track*>(static_cast<const Sequence&>(*this).track(ref));
}

const Track* Sequence::track(TrackRef ref) const
{
    const std::vector<Track>& tracks = ref.kind == TrackType::video ? video : audio;
    if (ref.index < 0 || static_cast<std::size_t>(ref.index) >= tracks.size())
        return nullptr;
    return &tracks[static_cast<std::size_t>(ref.index)];
}

std::int64_t Sequence::duration() const
{
    // Starting from 0 keeps the result from being negative. Reading only the last clip of a track
    // relies on the list being in start order: a last clip at 90 lasting 30 frames gives 120.
    std::int64_t end = 0;
    for (const std::vector<Track>* tracks : {&video, &audio})
        for (const Track& t : *tracks)
            if (!t.clips.empty()) {
                // An end past the 64-bit range counts as its limit.
                const Clip& last = t.clips.back();
                end = std::max(end, saturatingAdd(last.start, last.dur));
            }
    return end;
}

ClipLocation Sequence::locateClip(std::int32_t clipId) const { return places.locate(*this, clipId); }

Clip* Sequence::findClip(std::int32_t clipId)
{
    // The cast to const picks the const overload; without it this function would call itself
    // endlessly.
    Clip* found = const_cast<Clip*>(static_cast<const Sequence&>(*this).findClip(clipId));
    // Only a clip handed out may be changed in place: a miss leaves the places' answers standing.
    if (found != nullptr)
        places.forget();
    return found;
}

const Clip* Sequence::targetVideoClipAt(const std::vector<std::int32_t>& selectedIds, std::int64_t frame) const
{
    const auto contains = [frame](const Clip& clip) {
        // The end is exclusive: a clip starting at 10 with a duration of 5 contains frames 10 to
        // 14. Comparing the offset into the clip avoids forming `start + dur`, which could pass
        // the 64-bit range.
        return clip.kind == ClipKind::video && clip.start <= frame && frame - clip.start < clip.dur;
    };
    // Sorting a copy makes the answer independent of the order in which clips were selected.
    std::vector<std::int32_t> ids = selectedIds;
    std::sort(ids.begin(), ids.end());
    for (const std::int32_t selectedId : ids) {
        // An id that is no longer in the sequence has a negative clip index, which must be ruled
        // out before the indexes are used.
        const ClipLocation at = locateClip(selectedId);
        if (at.clipIndex < 0 || at.kind != TrackType::video || video[static_cast<std::size_t>(at.trackIndex)].locked)
            continue;
        const Clip& clip = video[static_cast<std::size_t>(at.trackIndex)].clips[static_cast<std::size_t>(at.clipIndex)];
        if (contains(clip))
            return &clip;
    }
    // Index 0 is the lowest track, so the walk runs backwards to meet the topmost picture first.
    for (auto track = video.rbegin(); track != video.rend(); ++track)
        if (!track->locked)
            for (const Clip& clip : track->clips)
                if (contains(clip))
                    return &clip;
    return nullptr;
}

std::string trackLabel(TrackRef ref)
{
    // Widened before adding 1, so that the largest 32-bit index does not overflow.
    return fmt::format("{}{}", ref.kind == TrackType::audio ? 'A' : 'V', static_cast<std::int64_t>(ref.index) + 1);
}

bool Sequence::anyTrackLocked() const
{
    const auto locked = [](const Track& track) { return track.locked; };
    return std::any_of(video.begin(), video.end(), locked) || std::any_of(audio.begin(), audio.end(), locked);
}

const Clip* Sequence::findClip(std::int32_t clipId) const
{
    const ClipLocation at = locateClip(clipId);
    if (at.clipIndex < 0)
        return nullptr;
    const std::vector<Track>& tracks = at.kind == TrackType::video ? video : audio;
    return &tracks[static_cast<std::size_t>(at.trackIndex)].clips[static_cast<std::size_t>(at.clipIndex)];
}

std::vector<std::int32_t> Sequence::linkedClips(std::int32_t clipId) const
{
    const Clip* clip = findClip(clipId);
    if (clip == nullptr)
        return {};
    // A link of 0 means no group. Without this return, every unlinked clip in the sequence would
    // match as one group.
    if (clip->link == 0)
        return {clipId};
    std::vector<std::int32_t> ids;
    const std::int32_t group = clip->link;
    forEachClip(*this, [&](TrackType, std::size_t, std::size_t, const Clip& other) {
        if (other.link == group)
            ids.push_back(other.id);
        // False keeps the walk going, since members of the group may sit on any track.
        return false;
    });
    return ids;
}

// Rounds down to the frame being shown: 0.05 s at 30 fps is 1.5 frames and gives frame 1. NaN
// gives 0.
std::int64_t Sequence::frameAtSeconds(double seconds) const { return floorToInt64(seconds * fps + kFrameEpsilon); }

int Sequence::captionAt(std::int64_t frame) const
{
    // Where captions overlap, the earlier in the list wins: with 0 to 50 and 40 to 90, frame 45
    // gives index 0.
    for (std::size_t i = 0; i < captions.size(); ++i)
        if (captions[i].start <= frame && captions[i].end > frame)
            return static_cast<int>(i);
    return -1;
}

Caption* Sequence::findCaption(std::int64_t frame)
{
    return const_cast<Caption*>(static_cast<const Sequence&>(*this).findCaption(frame));
}

const Caption* Sequence::findCaption(std::int64_t frame) const
{
    const int index = captionAt(frame);
    return index >= 0 ? &captions[static_cast<std::size_t>(index)] : nullptr;
}

// A growing vector copies its elements when their move could throw, and copying a sequence copies
// all its tracks and clips.
static_assert(std::is_nothrow_move_constructible_v<Sequence> && std::is_nothrow_move_assignable_v<Sequence>,
              "lists of sequences must move them when they grow");

Sequence makeDefaultSequence()
{
    Sequence sequence;
    for (const TrackType kind : {TrackType::video, TrackType::audio}) {
        std::vector<Track>& tracks = kind == TrackType::video ? sequence.video : sequence.audio;
        for (int n = 1; n <= kDefaultTracksPerKind; ++n) {
            Track track;
            // Video tracks take ids 1 to 3 and audio tracks 4 to 6, leaving the counter at 7.
            track.id = sequence.nextId++;
            track.kind = kind;
            track.name = defaultTrackName(kind, static_cast<std::size_t>(n));
            tracks.push_back(std::move(track));
        }
    }
    return sequence;
}

// Follows nest clips down from `nestedId`, looking for the host. With host 1 and nested 2, where 2
// nests 3 and 3 nests 1, it visits 2, then 3, meets 1 and refuses.
bool canNestSequence(const std::map<std::int32_t, Sequence>& sequences, std::int32_t hostId, std::int32_t nestedId)
{
    if (hostId == nestedId)
        return false;
    std::vector<std::int32_t> toVisit{nestedId};
    std::set<std::int32_t> visited;
    while (!toVisit.empty()) {
        const std::int32_t id = toVisit.back();
        toVisit.pop_back();
        // A sequence reached by several routes is searched once, and a cycle already present in
        // the data cannot keep the loop running.
        if (!visited.insert(id).second)
            continue;
        const auto found = sequences.find(id);
        // An id with no sequence behind it leads nowhere, so it does not prevent nesting.
        if (found == sequences.end())
            continue;
        bool reachesHost = false;
        forEachClip(found->second, [&](TrackType, std::size_t, std::size_t, const Clip& clip) {
            if (clip.kind != ClipKind::nest)
                return false;
            if (clip.sequence == hostId)
                reachesHost = true;
            else
                toVisit.push_back(clip.sequence);
            // True ends the walk over this sequence's clips as soon as the host is met.
            return reachesHost;
        });
        if (reachesHost)
            return false;
    }
    return true;
}

} // namespace lirvo
