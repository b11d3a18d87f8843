#pragma once

#include "model/records/Saturating.h"
#include "model/records/Sequence.h"
#include "model/records/SequenceLimits.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The rules that every editing primitive shares: clip ends, fitting transitions, moving a clip's head,
// source room, track order, new ids and link groups.
namespace lirvo::edit {

// A clip edge.
enum class Edge : std::int32_t { start = 0, end = 1 };

// The room of a clip that no source limits (no source length, or a frame hold): far beyond any timeline,
// and small enough that a frame plus a room plus a delta stays inside 64 bits.
inline constexpr std::int64_t kUnlimitedRoom = (std::int64_t{1} << 61) - 1;

// Deltas from drags, dialogs and agents are held to this size, so that adding one to a frame cannot
// overflow.
inline constexpr std::int64_t kMaxDelta = kUnlimitedRoom;

// Frames and durations read from files are held to ±kMaxFrame, and a clip's end to kMaxFrame, so that an
// edit's sum of a frame, a room and a delta stays inside 64 bits.
inline constexpr std::int64_t kMaxFrame = kMaxDelta;

// Edits that name a track past the last one add the missing tracks, up to this many tracks of a kind (the
// last index they may reach is one less): an index from a file or an agent must not make the sequence
// grow without bound.
inline constexpr std::int32_t kMaxTracksPerKind = 256;

// The range that rate stretching and speed changes keep a clip's speed in.
using lirvo::kMaxSpeed;
using lirvo::kMinSpeed;

inline std::int64_t clipEnd(const Clip& clip) { return clip.start + clip.dur; }

// The delta held to ±kMaxDelta.
std::int64_t limitDelta(std::int64_t delta);
// a + b and a − b held to the 64-bit range instead of overflowing.
using lirvo::saturatingAdd;
using lirvo::saturatingSub;

// Type, duration and both handles become 0.
void resetTransition(Transition& transition);
// Neither transition lasts longer than the clip; one left with no duration is reset.
void fitTransitions(Clip& clip);
// Adds `frames` to every key of every parameter of every effect of the clip.
void shiftKeyframes(Clip& clip, std::int64_t frames);
// Moves the clip's first frame to `frame`, hiding or showing source material so that the frames that stay
// keep theirs; keys stay on their material and the transitions are fitted.
void moveHead(Clip& clip, std::int64_t frame, double fps);

// How many frames the clip's end may move later, or its start earlier, before the source runs out;
// kUnlimitedRoom without a source length or with a frame hold.
std::int64_t tailRoom(const Clip& clip, double fps);
std::int64_t headRoom(const Clip& clip, double fps);

std::vector<Track>& tracksOfKind(Sequence& sequence, TrackType kind);
const std::vector<Track>& tracksOfKind(const Sequence& sequence, TrackType kind);
// Kind 0 is video, any other kind audio.
TrackType normalKind(TrackType kind);
bool sameTrack(TrackRef a, TrackRef b);

// Every track: the video tracks by index, then the audio tracks.
std::vector<TrackRef> allTrackRefs(const Sequence& sequence);
// The largest link group of any clip; 0 when none is linked.
std::int32_t maxLinkGroup(const Sequence& sequence);
// A new clip or track id from the sequence's counter; only when hasFreeIds said there is one.
std::int32_t takeId(Sequence& sequence);
// Whether the counter can still hand out `count` ids. Edits that make clips or tracks ask first for the
// most they may take, and change nothing, reporting failure, when the ids are not there.
bool hasFreeIds(const Sequence& sequence, std::int64_t count);
// The most ids one edit can take on the sequence while splitting, copying and placing its clips (and
// `placedClips` more) and adding tracks.
std::int64_t mostIdsAnEditTakes(const Sequence& sequence, std::size_t placedClips = 0);

// Adds tracks of the kind until the index exists. False, and nothing added, for a negative index, one
// that would take the kind past kMaxTracksPerKind tracks, or when the ids for the tracks are not there.
bool ensureTrack(Sequence& sequence, TrackRef ref);
// Whether ensureTrack would succeed, without changing anything.
bool canEnsureTrack(const Sequence& sequence, std::int64_t kindIndex, TrackType kind);

// The ids in their order of first appearance, each once.
std::vector<std::int32_t> uniqueIds(const std::vector<std::int32_t>& ids);

// Where a clip sits: its track and its index there; empty (no track) when the id names no clip.
struct ClipSlot {
    Track* track = nullptr;
    std::size_t index = 0;
    TrackRef ref;

    explicit operator bool() const { return track != nullptr; }
    Clip& clip() const { return track->clips[index]; }
    // The clip directly before or after it in the track's list, or null.
    Clip* before() const;
    Clip* after() const;
    // The same, only when it touches the clip (ends exactly at its start, starts exactly at its end).
    Clip* adjacentBefore() const;
    Clip* adjacentAfter() const;
};

ClipSlot findSlot(Sequence& sequence, std::int32_t clipId);

} // namespace lirvo::edit
