#pragma once

#include "model/catalogue/Effect.h"
#include "model/records/ClipPlaces.h"
#include "model/records/Clip.h"
#include "model/records/Track.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace lirvo {

struct Marker {
    std::int64_t frame = 0;
    std::string name;
    std::uint32_t colour = 0;  // ARGB
    std::int64_t duration = 0; // frames; 0 = a point marker
    std::string comment;

    bool operator==(const Marker&) const = default;
};

struct Caption {
    std::int64_t start = 0;
    std::int64_t end = 0; // exclusive
    std::string text;

    bool operator==(const Caption&) const = default;
};

struct CaptionStyle {
    double size = 54.0; // for a frame 1080 pixels high, scaled with the sequence's height
    std::uint32_t colour = 0xFFFFFFFF;
    std::uint32_t background = 0xA0000000;
    double margin = 0.08; // distance from the bottom edge, as a fraction of the frame height

    bool operator==(const CaptionStyle&) const = default;
};

struct AudioBus {
    std::string name;
    std::vector<Effect> effects;
    double volume = 0.0; // dB
    bool muted = false;

    bool operator==(const AudioBus&) const = default;
};

// A track by kind and position; any kind other than video addresses the audio tracks.
struct TrackRef {
    TrackType kind = TrackType::video;
    std::int32_t index = 0;

    bool operator==(const TrackRef&) const = default;
};

// "V1" is the lowest video track, "A1" the first audio track.
std::string trackLabel(TrackRef ref);

struct ClipLocation {
    TrackType kind = TrackType::video;
    std::int32_t trackIndex = 0;
    std::int32_t clipIndex = -1; // -1: no such clip

    bool operator==(const ClipLocation&) const = default;
};

// One edited sequence. A plain value: copying it copies every track, clip, effect and key, which undo
// snapshots and the clipboard rely on. Records name each other by id only.
struct Sequence {
    // The working colour space.
    enum class Colour : std::int32_t { sdr = 0, hlg = 1, pq = 2 };

    std::int32_t id = 1;
    bool multicam = false; // nest clips that use it choose an angle
    std::string name = "Sequence 01";
    std::int32_t width = 1920;
    std::int32_t height = 1080;
    double fps = 30.0;
    std::int32_t audioRate = 48000;
    double master = 0.0; // dB
    std::vector<AudioBus> buses;
    Colour colour = Colour::sdr;
    bool highPrecision = false; // 16-bit float processing, always in effect in HDR
    std::vector<Track> video;   // index 0 = V1
    std::vector<Track> audio;   // index 0 = A1
    std::vector<Marker> markers;
    std::vector<Caption> captions; // sorted by start; overlaps are possible and tolerated
    CaptionStyle captionStyle;
    bool captionsVisible = true;
    std::int64_t in = -1; // frame; -1 = unset
    std::int64_t out = -1;
    // Source patching: the track a source's picture or sound goes to when none is given; negative =
    // left out.
    std::int32_t srcV = 0;
    std::int32_t srcA = 0;
    std::int32_t nextId = 1; // the next track or clip id; each number is handed out once
    // Where each clip is by id. Code that changes clips in place past `track`, `findClip` and the
    // editing functions (puts another clip into a slot, changes an id) calls `places.forget()`.
    ClipPlaces places;

    // A clip of that kind with its defaults, its default effects and the next id; not yet on a track.
    // Its id is 0, and the counter unchanged, once the counter has no id left to give.
    Clip newClip(ClipKind kind);

    // Appends a track of that kind (any kind other than video is audio) with the next id, named "V{n}"
    // or "A{n}" from its position. Nothing is added once the counter has no id left to give.
    void addTrack(TrackType kind);
    // Removes the track and its clips and renumbers the default names of that kind; the last track of a
    // kind stays.
    void removeTrack(TrackRef ref);

    // Lookups search the video tracks first, then the audio tracks, each in list order, and a track's
    // clips in list (start) order. Results point into the sequence until the list they are in changes.
    // A clip is found by id without a walk once `places` knows the tracks; the non-const forms that hand
    // out a track or a clip count as a changing hold of the tracks.
    Track* track(TrackRef ref);
    const Track* track(TrackRef ref) const;
    // The end frame: the latest end of any track's last clip; 0 without clips.
    std::int64_t duration() const;
    ClipLocation locateClip(std::int32_t clipId) const;
    Clip* findClip(std::int32_t clipId);
    const Clip* findClip(std::int32_t clipId) const;
    // Whether any of its tracks is locked: what spares the lock checks any work when none is.
    bool anyTrackLocked() const;
    // The ids of the clips that move with the clip, itself included; empty for an unknown id.
    std::vector<std::int32_t> linkedClips(std::int32_t clipId) const;
    // The video clip a one-clip command at the frame acts on: the first selected one (ascending id)
    // containing the frame, else the first containing it from the top video track down. Clips on locked
    // tracks are never the target. Null when none fits.
    const Clip* targetVideoClipAt(const std::vector<std::int32_t>& selectedIds, std::int64_t frame) const;
    std::int64_t frameAtSeconds(double seconds) const;
    // The first caption covering the frame: its index or -1, or the caption itself or null.
    int captionAt(std::int64_t frame) const;
    Caption* findCaption(std::int64_t frame);
    const Caption* findCaption(std::int64_t frame) const;

    bool operator==(const Sequence&) const = default;
};

// A default sequence with tracks V1 to V3 (ids 1 to 3) and A1 to A3 (ids 4 to 6).
Sequence makeDefaultSequence();

// Whether `nestedId` may be nested into `hostId` without a sequence coming to contain itself.
bool canNestSequence(const std::map<std::int32_t, Sequence>& sequences, std::int32_t hostId, std::int32_t nestedId);

} // namespace lirvo
